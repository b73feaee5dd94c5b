#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, the
# Script-interpreter tests included (their npm packages come from tests/vm/package-lock.json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --vm-tests
(cd tests/vm && npm ci --no-audit --no-fund)
bash scripts/build.sh -DTARNEX_TESTS=ON -DTARNEX_VM_TESTS=ON
cmake --build build -j "${JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}"
