#!/usr/bin/env bash
# Installs the build's development files and the library they need into a
# staging folder (or takes those installed under PREFIX), builds the example
# program against them twice, through the CMake package and through
# pkg-config, and runs both builds on puzzles with one, several and no
# solutions. The flags pkg-config gives must be clean absolute folders, and
# none for the system's own.
# Usage: check-example.sh BUILD-DIR SOURCE-DIR CXX [PKG-CONFIG [PREFIX]]
# An empty PKG-CONFIG skips the second build.
set -euo pipefail
build=$1
source=$2
cxx=$3
pkgconfig=${4:-}
prefix=${5:-}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
if [ -z "$prefix" ]; then
  # Spelled the long way round, which the installed files must not repeat.
  prefix=$stage/prefix
  mkdir "$stage/elsewhere"
  # (The runtime component is empty in a static build.)
  for component in runtime dev; do
    cmake --install "$build" --prefix "$stage/elsewhere/../prefix/" \
      --component "$component" >/dev/null
  done
fi

# The puzzle of a puzzle file as one line of 81 characters.
oneLine() { sed '/^#/d;/^$/d' "$1" | cut -c1-9 | tr ' ' '.' | tr -d '\n'; }
example=$(oneLine "$source/examples/puzzle.txt")
solution=$(tr -d '\n' <"$source/tests/fixtures/example-solution.txt")
several=$(sed -n 2p "$source/tests/fixtures/several.txt" | tr -d "\r")
clash="11${example:2}"

check() {  # the program, a puzzle, the status and the output it must give
  local status=0 output
  output=$("$1" "$2" 2>/dev/null) || status=$?
  if [ "$status" != "$3" ] || [ "$output" != "$4" ]; then
    printf '%s %s\nanswered %s:\n%s\nexpected %s:\n%s\n' "$1" "$2" \
      "$status" "$output" "$3" "$4" >&2
    exit 1
  fi
}
checkProgram() {
  check "$1" "$example" 0 "$solution"$'\nonly solution: yes'
  check "$1" "$several" 0 "$smallest"$'\nonly solution: no'
  check "$1" "$clash" 1 "no solution"
  check "$1" "too short" 2 ""
}
# A puzzle of several solutions, and the smallest, as sudoku-solve finds it.
fold -w 9 <<<"$several" >"$stage/several.txt"
"$build/sudoku-solve" "$stage/several.txt" >/dev/null
smallest=$(tr -d '\n' <"$stage/several.txt")

echo "== through find_package(SudokuSolver)"
CXX=$cxx cmake -S "$source/examples" -B "$stage/cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$stage/cmake" >/dev/null
checkProgram "$stage/cmake/smallest-solution"

if [ -n "$pkgconfig" ]; then
  echo "== through pkg-config sudoku-solver"
  pcdir=$(dirname "$(find "$prefix" -name sudoku-solver.pc -print -quit)")
  flags=$(PKG_CONFIG_PATH=$pcdir "$pkgconfig" --cflags --libs sudoku-solver)
  echo "$flags"
  libdir=$(PKG_CONFIG_PATH=$pcdir "$pkgconfig" --variable=libdir sudoku-solver)
  for flag in $flags; do
    case $flag in
      -I/usr/include | -L/usr/lib | -L/usr/lib/*-linux-gnu*)
        echo "pkg-config names the system folder of $flag" >&2
        exit 1
        ;;
      -I/* | -L/*)
        folder=${flag#-?}
        if [[ $folder == */ || $folder == *//* || $folder == */./* ||
          $folder == *..* || ! -d $folder ]]; then
          echo "pkg-config names no clean folder in $flag" >&2
          exit 1
        fi
        ;;
      -I* | -L*)
        echo "pkg-config names a relative folder in $flag" >&2
        exit 1
        ;;
    esac
  done
  # shellcheck disable=SC2086  # the flags are words
  "$cxx" -std=c++17 -o "$stage/pkg-config-build" \
    "$source/examples/SmallestSolution.cpp" $flags
  # A shared library outside the system's folders is found through the
  # library path, as pkg-config's users run such a program.
  LD_LIBRARY_PATH=$libdir checkProgram "$stage/pkg-config-build"
fi
