#!/usr/bin/env bash
# Installs what is missing, builds everything twice and runs the whole test suite on each build, the
# Script-interpreter tests included (their npm packages come from tests/vm/package-lock.json): in
# build/ with the default compiler, and in build-sanitize/ with clang 14 and the address and
# undefined-behaviour sanitizers. Both builds take the benchmarks too and treat a warning in the
# project's own code as an error. Any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --vm-tests --sanitizers
(cd tests/vm && npm ci --no-audit --no-fund)
jobs="${JOBS:-$(nproc)}"
half=$((jobs / 2 > 0 ? jobs / 2 : 1))

# The two builds run side by side on half the jobs each: each ends with a few long sources, which
# leave the other one room. The sanitized build writes to its log, shown once it has ended; its
# debug information is line tables only, all that a report needs, which saves a sixth of its time.
[ -e build-sanitize/CMakeCache.txt ] || export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DTARNEX_SANITIZE=address,undefined -DTARNEX_TESTS=ON -DTARNEX_VM_TESTS=ON -DTARNEX_BENCHMARKS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
unset CMAKE_GENERATOR
setsid bash -c 'cmake --build build-sanitize -j "$1" && echo "Sanitized build: $SECONDS s"' - \
  "$((jobs - half))" >build-sanitize/build.log 2>&1 &
sanitizedBuild=$!
trap 'kill -- "-$sanitizedBuild" 2>/dev/null || true' EXIT
started=$SECONDS
JOBS=$half bash scripts/build.sh -DTARNEX_TESTS=ON -DTARNEX_VM_TESTS=ON -DTARNEX_BENCHMARKS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j "$half"
echo "Plain build: $((SECONDS - started)) s"
ctest --test-dir build --output-on-failure -j "$jobs"

sanitizedBuilt=0
wait "$sanitizedBuild" || sanitizedBuilt=$?
cat build-sanitize/build.log
if [ "$sanitizedBuilt" -ne 0 ]; then
  echo "test.sh: the sanitized build failed" >&2
  exit 1
fi
# detect_stack_use_after_return=0: that check moves each frame's locals to a fake stack outside the
# thread's, where the depth guards (StackLimit) would not see how deep a pass has gone. Leaks are
# checked, and a report names source lines (print_stacktrace makes undefined behaviour show where
# it was reached from).
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:external_symbolizer_path=$symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:external_symbolizer_path=$symbolizer"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
