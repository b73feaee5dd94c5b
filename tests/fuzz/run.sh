#!/usr/bin/env bash
# Builds the compile fuzz target with clang and libFuzzer under the address and undefined-behaviour
# sanitizers into build-fuzz/ ($TARNEX_FUZZ_BUILD), then fuzzes it.
#
#   tests/fuzz/run.sh [SECONDS [JOBS [FLAG...]]]
#                                         fuzz for SECONDS (default 600) in JOBS processes (default 4);
#                                         each FLAG goes to libFuzzer after the script's own
#                                         (-timeout=30, -use_value_profile=1, ...)
#   tests/fuzz/run.sh minimize FILE       shrink the crashing input FILE into FILE.min
#   tests/fuzz/run.sh build               only build
#
# New inputs go to $TARNEX_FUZZ_WORK/corpus (default /tmp/tarnex-fuzz-work, outside the tree),
# findings (crash-*, leak-*, timeout-*, oom-*, slow-unit-*) to $TARNEX_FUZZ_WORK/findings, the log
# of each process to $TARNEX_FUZZ_WORK/fuzz-N.log. The committed corpus and reproducers seed every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TARNEX_FUZZ_BUILD:-$root/build-fuzz}"
work="${TARNEX_FUZZ_WORK:-/tmp/tarnex-fuzz-work}"
fuzzer="$build/CompileFuzzer"

# The sanitized build of the tree (TARNEX_SANITIZE), with libFuzzer's coverage on every source.
build_fuzzer() {
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTARNEX_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARNEX_FUZZER=ON \
    -DTARNEX_VM_TESTS=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "${BUILD_JOBS:-6}" --target CompileFuzzer
}

# Undefined behaviour ends the run with a stack trace, as an address fault does.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

case "${1:-}" in
  build)
    build_fuzzer
    ;;
  minimize)
    [ $# -eq 2 ] || { echo "usage: $0 minimize FILE" >&2; exit 2; }
    build_fuzzer
    "$fuzzer" -minimize_crash=1 -runs=20000 -timeout=30 -exact_artifact_path="$2.min" "$2"
    echo "minimised input: $2.min"
    ;;
  *)
    seconds="${1:-600}"
    jobs="${2:-4}"
    build_fuzzer
    mkdir -p "$work/corpus" "$work/findings"
    cd "$work"
    echo "fuzzing for ${seconds}s in $jobs processes; logs in $work/fuzz-*.log"
    status=0
    "$fuzzer" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -max_len=8192 -dict="$root/tests/fuzz/tarnex.dict" -artifact_prefix="$work/findings/" \
      -print_final_stats=1 "${@:3}" "$work/corpus" "$root/tests/fuzz/corpus" "$root/tests/fuzz/reproducers" || status=$?
    echo "new inputs: $work/corpus ($(ls "$work/corpus" | wc -l) files)"
    echo "findings:   $work/findings ($(ls "$work/findings" | wc -l) files)"
    exit "$status"
    ;;
esac
