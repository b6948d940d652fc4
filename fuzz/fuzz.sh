#!/usr/bin/env bash
# Replays the seed corpus through both fuzz targets, then fuzzes each one for
# SECONDS (default 60), starting from a scratch copy of the seeds. An input
# that breaks a check, or takes over 10 s, is saved as ./crash-<hash> or
# ./timeout-<hash> and ends the run with a failure.
#
# Usage: fuzz/fuzz.sh BUILD_DIR [SECONDS]
# where BUILD_DIR was configured with clang and -DSUDOKU_FUZZ=ON.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in reader_fuzz run_fuzz; do
  fuzzer=$build/fuzz/$target
  echo "== $target: replaying the seed corpus"
  "$fuzzer" "$here"/corpus/*
  echo "== $target: fuzzing for $seconds s"
  mkdir "$work/$target"
  cp "$here"/corpus/* "$work/$target/"
  "$fuzzer" -dict="$here/puzzle.dict" -max_total_time="$seconds" \
    -timeout=10 -print_final_stats=1 "$work/$target"
done
