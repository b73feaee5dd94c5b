#!/usr/bin/env bash
# Refills tests/fuzz/corpus with a copy of every .tarnex file that git tracks in the repository,
# each named after its path with "/" as "__" (the seeds of the compile fuzz target).
set -euo pipefail
root="$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
corpus="$root/tests/fuzz/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
count=0
while IFS= read -r -d '' path; do
  case "$path" in tests/fuzz/*) continue ;; esac
  cp -- "$root/$path" "$corpus/${path//\//__}"
  count=$((count + 1))
done < <(git -C "$root" ls-files -z -- '*.tarnex')
echo "$count seeds in $corpus"
