#!/usr/bin/env bash
# Installs the Debian packages that building the compiler needs, when any is missing. With --tests
# also what the tests need (GoogleTest, Python 3), with --vm-tests also Node.js and npm, which only
# the Script-interpreter tests use; with --sanitizers also clang 14, its sanitizer runtime and the
# symbolizer that puts source lines into a sanitizer's report, which only the sanitized build uses.
set -euo pipefail
packages=(g++ cmake make ninja-build libgmp-dev)
want_node=no
for option in "$@"; do
  case "$option" in
    --tests) packages+=(libgtest-dev python3) ;;
    --vm-tests) want_node=yes ;;
    --sanitizers) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "$want_node" = yes ]; then
  # Asked by command: a Node.js from elsewhere brings its own npm.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
