#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# With --vm-tests also Node.js and npm, which only the Script-interpreter tests use.
set -euo pipefail
packages=(g++ cmake make libgmp-dev libgtest-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${1:-}" = "--vm-tests" ]; then
  # Asked by command: a Node.js from elsewhere brings its own npm.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
