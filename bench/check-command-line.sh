#!/usr/bin/env bash
# Checks sudoku-bench's command line: the help, the list of code paths and
# their choice by SUDOKU_SOLVER_CPU, the errors it stops at before timing
# anything, and that the README names every option the help lists.
# Usage: check-command-line.sh SUDOKU-BENCH README.md
set -euo pipefail
bench=$1
readme=$2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failed=0
# Runs the benchmark with the arguments after the first two, and checks its
# status ($1) and that its output on standard output or error holds $2. Each
# line of an error's messages names the program as sudoku-bench, however it
# was run.
expect() {
  local status=$1 text=$2 got=0
  shift 2
  "$bench" "$@" >"$stage/out" 2>&1 </dev/null || got=$?
  if [ "$got" != "$status" ] || ! grep -qF -- "$text" "$stage/out"; then
    printf 'sudoku-bench %s: status %s, expected %s with "%s":\n' "$*" \
      "$got" "$status" "$text" >&2
    cat "$stage/out" >&2
    failed=1
  elif [ "$status" = 2 ] && grep -qv '^sudoku-bench: ' "$stage/out"; then
    printf 'sudoku-bench %s: a message that does not begin "sudoku-bench: ":\n' \
      "$*" >&2
    cat "$stage/out" >&2
    failed=1
  fi
}

expect 0 "Usage: sudoku-bench" --help
expect 0 "Usage: sudoku-bench" -h
expect 0 "Usage: sudoku-bench" --reps 3 --help
expect 2 "'--no-such-option'" --no-such-option
expect 2 "-- 'x'" -x
expect 2 "'--reps' requires an argument" --reps
expect 2 "not 'abc'" --reps abc
expect 2 "not '0'" --reps 0
expect 2 "not '3x'" --plain 3x
expect 2 "not '-1'" --process -1
expect 2 "not '99999999999'" --reps 99999999999
expect 2 "cannot read '$stage/missing.txt'" "$stage/missing.txt"
expect 2 "cannot read '$stage': a folder" "$stage"
expect 2 "--sets: no folder '$stage/missing'" --sets "$stage/missing"
expect 2 "cannot read '$stage/puzzles2_17_clue.txt'" --sets "$stage"

# The paths: known names, one a line, the portable one, which any CPU runs,
# last; the first is the one a run reports. SUDOKU_SOLVER_CPU forces each
# one listed, which the list then marks; an unknown name, or one this CPU
# lacks, leaves the first, and the list unmarked.
paths=$(env -u SUDOKU_SOLVER_CPU "$bench" --list-paths)
if ! grep -qvx 'portable\|sse2\|avx2\|avx512\|neon' <<<"$paths" && [ "$(tail -n1 <<<"$paths")" = portable ]; then
  first=$(head -n1 <<<"$paths")
  printf '%s\n' 123456789456789123789123456214365897365897214897214365531642978642978531978531642 \
    >"$stage/solved.txt"
  expect 0 "code path: $first" --reps 1 "$stage/solved.txt"
  for path in $paths; do
    SUDOKU_SOLVER_CPU=$path expect 0 "code path: $path" --reps 1 "$stage/solved.txt"
    [ "$(SUDOKU_SOLVER_CPU=$path "$bench" --list-paths)" = "$(sed "s/^$path\$/& (SUDOKU_SOLVER_CPU)/" <<<"$paths")" ] ||
      { echo "SUDOKU_SOLVER_CPU=$path sudoku-bench --list-paths does not mark $path alone" >&2; failed=1; }
  done
  SUDOKU_SOLVER_CPU=no-such-path expect 0 "code path: $first" --reps 1 "$stage/solved.txt"
  [ "$(SUDOKU_SOLVER_CPU=no-such-path "$bench" --list-paths)" = "$paths" ] ||
    { echo "sudoku-bench --list-paths marks a path no one named" >&2; failed=1; }
  for path in sse2 avx2 avx512 neon; do
    grep -qx "$path" <<<"$paths" ||
      SUDOKU_SOLVER_CPU=$path expect 0 "code path: $first" --reps 1 "$stage/solved.txt"
  done
else
  printf 'sudoku-bench --list-paths printed:\n%s\n' "$paths" >&2
  failed=1
fi

# Every option of the help, in the README.
for option in $(grep -o -- '--[a-z-]*' <<<"$("$bench" --help)" | sort -u); do
  grep -qF -- "$option" "$readme" ||
    { echo "$readme does not name sudoku-bench's $option" >&2; failed=1; }
done
exit "$failed"
