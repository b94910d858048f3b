#!/usr/bin/env bash
# Resident memory and CPU of `lumenveil --daemon` left idle for a while
# (default 60 s), with a private configuration and runtime folder and no
# compositor. Goals: resident memory under 12 MiB, CPU under 0.5% of one core.
#
# Usage: bench/daemon_idle.sh [path/to/lumenveil]   (default: build/lumenveil,
# or $LUMENVEIL_BINARY). IDLE_SECONDS changes the wait.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-${LUMENVEIL_BINARY:-$repo/build/lumenveil}}
idle=${IDLE_SECONDS:-60}
[ -x "$binary" ] || { echo "no lumenveil binary at $binary" >&2; exit 1; }

work=$(mktemp -d /tmp/lv-bench-idle.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config" "$work/run" && chmod 700 "$work/run"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY= \
  "$binary" --daemon --addr "127.0.0.1:$port" 2>"$work/daemon.log" &
pid=$!
for _ in $(seq 100); do grep -qs 'active at' "$work/daemon.log" && break; sleep 0.1; done
grep -qs 'active at' "$work/daemon.log" || { echo "daemon did not start:" >&2; cat "$work/daemon.log" >&2; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }  # user + system clock ticks
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$idle"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")

awk -v kib="$rss_kib" -v t0="$start_ticks" -v t1="$end_ticks" -v hz="$hz" \
    -v n0="$start_ns" -v n1="$end_ns" -v threads="$threads" 'BEGIN {
  seconds = (n1 - n0) / 1e9
  cpu = (t1 - t0) / hz / seconds * 100
  printf "idle %.0f s: resident %.2f MiB (goal < 12), CPU %.3f%% of one core (goal < 0.5), %d threads\n",
         seconds, kib / 1024, cpu, threads
}'
