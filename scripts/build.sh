#!/usr/bin/env bash
# Installs what is missing, builds the compiler into build/ (arguments go to cmake), compiles one
# example with it into build/p2pkh_asm.json and shows the script. A new build folder is made for
# Ninja, which starts the sources slowest to compile first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j "${JOBS:-$(nproc)}"
build/tarnexc compile --asm -o build examples/p2pkh.tarnex
cat build/p2pkh_asm.json
echo
