#!/usr/bin/env bash
# Builds two versions of the solver into one program and times them against
# each other on the benchmark sets, interleaved round by round (see
# bench/Compare.cpp), with the flags of the default Release build.
#
#   bench/compare.sh OLD_TREE NEW_TREE DATA_DIR [ROUNDS]
#
# OLD_TREE and NEW_TREE are source trees (a checkout of the older commit,
# and this one); DATA_DIR holds the puzzle files. Set CXX to choose the
# compiler, CXXFLAGS to add flags to both versions.
set -euo pipefail
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd) data=$3 rounds=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
cxx=${CXX:-g++}
flags="-std=c++17 -O3 -DNDEBUG ${CXXFLAGS:-}"
# The older version's names, changed so that both versions link together.
rename="-Dcandidate_search=old_candidate_search
  -DBruteForceSudokuSolver=OldBruteForceSudokuSolver
  -DSudokuSolution=OldSudokuSolution -DSolutionStore=OldSolutionStore"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objects=()
# The solver's sources, and those of its folders where it has them.
shopt -s nullglob
for source in "$old"/solver/*.cpp "$old"/solver/*/*.cpp; do
  object="$work/old-$(basename "$(dirname "$source")")-$(basename "$source").o"
  # shellcheck disable=SC2086
  $cxx $flags $rename -I"$old" -I"$old/include" -c "$source" -o "$object"
  objects+=("$object")
done
for source in "$new"/solver/*.cpp "$new"/solver/*/*.cpp; do
  object="$work/new-$(basename "$(dirname "$source")")-$(basename "$source").o"
  # shellcheck disable=SC2086
  $cxx $flags -I"$new" -I"$new/include" -c "$source" -o "$object"
  objects+=("$object")
done
# shellcheck disable=SC2086
$cxx $flags $rename -I"$old" -I"$old/include" -DCOMPARE_RUN=runOld -c "$here/Compare.cpp" \
  -o "$work/run-old.o"
# shellcheck disable=SC2086
$cxx $flags -I"$new" -I"$new/include" -DCOMPARE_RUN=runNew -c "$here/Compare.cpp" \
  -o "$work/run-new.o"
# shellcheck disable=SC2086
$cxx $flags "$here/Compare.cpp" "$work/run-old.o" "$work/run-new.o" \
  "${objects[@]}" -o "$work/sudoku-compare"
"$work/sudoku-compare" "$data" "$rounds"
