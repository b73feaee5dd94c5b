#!/usr/bin/env bash
# Installs what is missing, builds the compiler into build/ and compiles one example with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
build/tarnexc compile examples/p2pkh.tarnex
