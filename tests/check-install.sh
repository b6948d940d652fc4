#!/usr/bin/env bash
# Installs each component of the build into a staging folder, checks that
# each installs exactly its files, and solves a copy of the example with the
# installed program.
# Usage: check-install.sh BUILD-DIR PUZZLE-FILE SOLUTION-FILE LIBDIR CONFIG
#          PROGRAM-LIBS DEV-LIBS
# LIBDIR is the library folder under the prefix, CONFIG the build type in
# lower case, and the LIBS the library files that each component holds there,
# separated by ';'.
set -euo pipefail
build=$1
puzzle=$2
solution=$3
libdir=$4
config=$5
IFS=';' read -r -a programLibs <<<"$6"
IFS=';' read -r -a devLibs <<<"$7"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The files that component $1 installs under /usr, one a line.
installed() {
  rm -rf "$stage/$1"
  DESTDIR="$stage/$1" cmake --install "$build" --prefix /usr --component "$1" \
    >/dev/null
  (cd "$stage/$1" && find . ! -type d | sed 's|^\./usr/||' | sort)
}
expect() {  # component, then the files it must install
  local component=$1
  shift
  local files expected
  files=$(installed "$component")
  expected=$(printf '%s\n' "$@" | sort)
  if [ "$files" != "$expected" ]; then
    printf '%s installs:\n%s\nexpected:\n%s\n' "$component" "$files" \
      "$expected" >&2
    exit 1
  fi
}

expect program bin/sudoku-solve share/man/man1/sudoku-solve.1.gz \
  share/doc/sudoku-solve/copyright share/doc/sudoku-solve/changelog.gz \
  "${programLibs[@]/#/$libdir/}"
expect dev include/solver/BruteForceSudokuSolver.h \
  include/solver/SudokuSolution.h "${devLibs[@]/#/$libdir/}" \
  "$libdir/cmake/SudokuSolver/SudokuSolverConfig.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverConfigVersion.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverTargets.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverTargets-$config.cmake" \
  "$libdir/pkgconfig/sudoku-solver.pc" \
  share/doc/libsudoku-solver-dev/copyright \
  share/doc/libsudoku-solver-dev/changelog.gz

bin=$stage/program/usr/bin/sudoku-solve
cp "$puzzle" "$stage/puzzle.txt"
# A shared solver library is found where it was staged.
LD_LIBRARY_PATH="$stage/program/usr/$libdir" "$bin" "$stage/puzzle.txt"
cmp "$stage/puzzle.txt" "$solution"
gzip -dc "$stage/program/usr/share/man/man1/sudoku-solve.1.gz" |
  grep -q '^\.SH NAME$'
