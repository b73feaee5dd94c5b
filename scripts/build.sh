#!/usr/bin/env bash
# Installs what is missing, builds the compiler alone into build/ (arguments go to cmake), compiles
# one example with it into build/p2pkh_asm.json and shows the script. scripts/test.sh builds the rest.
#
# The build is optimised as always (-O2), with line tables for debug information in place of full
# debug information and with precompiled standard headers: together they take about two fifths off
# the processor time of the build, and the program's code is the same. A new build folder is made for
# Ninja, which starts the sources slowest to compile first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
[ -e build/CMakeCache.txt ] || export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DTARNEX_PRECOMPILED_HEADERS=ON "$@"
cmake --build build -j "${JOBS:-$(nproc)}" --target tarnexc
build/tarnexc compile --asm -o build examples/p2pkh.tarnex
cat build/p2pkh_asm.json
echo
