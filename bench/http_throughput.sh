#!/usr/bin/env bash
# Throughput of two API answers against nginx serving the same bytes as static
# files, both on loopback, measured with wrk (4 connections). Prints requests
# per second and the ratio lumenveil / nginx (goal: at least 0.5).
#
# Usage: bench/http_throughput.sh [path/to/lumenveil]   (default: build/lumenveil,
# or $LUMENVEIL_BINARY). DURATION (seconds, default 10) sets each run's length.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-${LUMENVEIL_BINARY:-$repo/build/lumenveil}}
duration=${DURATION:-10}
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "no lumenveil binary at $binary" >&2; exit 1; }

work=$(mktemp -d /tmp/lv-bench-http.XXXXXX)
server_pid=""
nginx_pid=""
nginx_conf="$work/nginx/nginx.conf"
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill -TERM "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# lumenveil in web mode with a private configuration and runtime folder.
mkdir -p "$work/config" "$work/run" && chmod 700 "$work/run"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY= \
  "$binary" --web --addr "127.0.0.1:$(free_port)" 2>"$work/server.log" &
server_pid=$!
base=""
for _ in $(seq 100); do
  base=$(sed -n 's/.*active at \(http:[^ ]*\).*/\1/p' "$work/server.log" 2>/dev/null | head -1 || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "lumenveil did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

# nginx serving the very same bodies from files.
mkdir -p "$work/nginx/root/api" "$work/nginx/logs"
curl -sf "$base/api/config" -o "$work/nginx/root/api/config"
curl -sf "$base/api/savers" -o "$work/nginx/root/api/savers"
nginx_port=$(free_port)
cat >"$nginx_conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/root;
  }
}
CONF
# In the foreground as this script's child, so that it is stopped and reaped here.
nginx -p "$work/nginx" -c "$nginx_conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$nginx_port/api/config" -o /dev/null && break; sleep 0.1; done

rps() { wrk -t2 -c4 -d"${duration}s" "$1" | awk '/^Requests\/sec:/ {print $2}'; }

printf '%-14s %10s %14s %14s %8s\n' endpoint bytes lumenveil/s nginx/s ratio
for path in /api/config /api/savers; do
  bytes=$(stat -c %s "$work/nginx/root$path")
  ours=$(rps "$base$path")
  theirs=$(rps "http://127.0.0.1:$nginx_port$path")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  printf '%-14s %10s %14.0f %14.0f %8s\n' "$path" "$bytes" "$ours" "$theirs" "$ratio"
done
echo "goal: ratio >= 0.50 (wrk -t2 -c4 -d${duration}s, loopback, nginx worker_processes auto)"
