#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages through apt-get
# (with sudo when not root) and the page's npm packages with `npm ci`.
# Idempotent and quiet when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make pkg-config ca-certificates curl procps psmisc iproute2
  libfmt-dev nlohmann-json3-dev libgtest-dev libgmock-dev libcpp-httplib-dev
  libwayland-dev libwayland-bin wayland-protocols
  chromium wrk nginx-light
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
# nodejs/npm may come from outside Debian; only the commands matter.
if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
if [ -f frontend/package.json ]; then
  stamp=frontend/node_modules/.lumenveil-lock
  if ! cmp -s frontend/package-lock.json "$stamp" 2>/dev/null; then
    echo "setup: npm ci in frontend/"
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
    cp frontend/package-lock.json "$stamp"
  fi
fi
