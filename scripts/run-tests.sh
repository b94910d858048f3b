#!/usr/bin/env bash
# Runs every test: the C++ units and whole-program tests through CTest, the
# page's units with Vitest and its browser tests with Playwright.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" || status=1
(cd frontend && npx vitest run) || status=1
if [ -d frontend/e2e ]; then
  LUMENVEIL_BINARY="$PWD/$build_dir/lumenveil" \
    node --test --test-concurrency=1 frontend/e2e/ || status=1
fi
exit $status
