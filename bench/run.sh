#!/usr/bin/env bash
# Runs the server benchmarks: HTTP throughput against nginx, then the idle
# daemon's memory and CPU. Pass the lumenveil binary as the first argument
# (default: build/lumenveil).
set -euo pipefail
here=$(dirname "$0")
"$here/http_throughput.sh" "$@"
echo
"$here/daemon_idle.sh" "$@"
