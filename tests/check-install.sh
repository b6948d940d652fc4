#!/usr/bin/env bash
# Installs each component of the build into a staging folder, checks that
# each installs exactly its files, and solves a copy of the example with the
# program installed under a prefix of its own. The installed program must
# carry the library search path it was built with (RUNPATH), and no other.
# With one, it is run as it is, with no library path set: a shared solver
# library must be found beside it. Without one (a build for the system's
# folders), it is given the library's folder as its library path.
# Usage: check-install.sh BUILD-DIR PUZZLE-FILE SOLUTION-FILE LIBDIR CONFIG
#          RUNTIME-LIBS DEV-LIBS RUNPATH
# LIBDIR is the library folder under the prefix, CONFIG the build type in
# lower case, and the LIBS the library files that the runtime component (none
# in a static build) and the dev component hold there, separated by ';'.
set -euo pipefail
build=$1
puzzle=$2
solution=$3
libdir=$4
config=$5
IFS=';' read -r -a runtimeLibs <<<"$6"
IFS=';' read -r -a devLibs <<<"$7"
runpath=$8

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The files that component $1 installs under /usr, one a line.
installed() {
  rm -rf "$stage/$1"
  DESTDIR="$stage/$1" cmake --install "$build" --prefix /usr --component "$1" \
    >/dev/null
  mkdir -p "$stage/$1"  # an empty component makes no folder
  (cd "$stage/$1" && find . ! -type d | sed 's|^\./usr/||' | sort)
}
expect() {  # component, then the files it must install
  local component=$1
  shift
  local files expected
  files=$(installed "$component")
  expected=$(if [ $# -gt 0 ]; then printf '%s\n' "$@" | sort; fi)
  if [ "$files" != "$expected" ]; then
    printf '%s installs:\n%s\nexpected:\n%s\n' "$component" "$files" \
      "$expected" >&2
    exit 1
  fi
}
# The package of a shared library is named after its SONAME.
runtimeDoc=()
if [ ${#runtimeLibs[@]} -gt 0 ]; then
  runtimePackage=${runtimeLibs[0]/.so./}
  runtimeDoc=("share/doc/$runtimePackage/copyright"
    "share/doc/$runtimePackage/changelog.gz")
fi

expect program bin/sudoku-solve share/man/man1/sudoku-solve.1.gz \
  share/doc/sudoku-solve/copyright share/doc/sudoku-solve/changelog.gz
expect runtime "${runtimeLibs[@]/#/$libdir/}" "${runtimeDoc[@]}"
expect dev include/solver/BruteForceSudokuSolver.h \
  include/solver/SudokuSolution.h "${devLibs[@]/#/$libdir/}" \
  "$libdir/cmake/SudokuSolver/SudokuSolverConfig.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverConfigVersion.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverTargets.cmake" \
  "$libdir/cmake/SudokuSolver/SudokuSolverTargets-$config.cmake" \
  "$libdir/pkgconfig/sudoku-solver.pc" \
  share/doc/libsudoku-solver-dev/copyright \
  share/doc/libsudoku-solver-dev/changelog.gz
gzip -dc "$stage/program/usr/share/man/man1/sudoku-solve.1.gz" |
  grep -q '^\.SH NAME$'

# The pkg-config module names the folders of the prefix it was installed to.
pc=$stage/dev/usr/$libdir/pkgconfig/sudoku-solver.pc
for line in prefix=/usr includedir=/usr/include "libdir=/usr/$libdir"; do
  grep -qxF "$line" "$pc" || {
    printf '%s lacks %s:\n' "$pc" "$line" >&2
    cat "$pc" >&2
    exit 1
  }
done

# The program and what it runs on, installed together under another prefix.
prefix=$stage/prefix
for component in program runtime; do
  cmake --install "$build" --prefix "$prefix" --component "$component" \
    >/dev/null
done
bin=$prefix/bin/sudoku-solve
found=$(readelf -d "$bin" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
if [ "$found" != "$runpath" ]; then
  printf '%s has the library search path "%s", not "%s"\n' "$bin" "$found" \
    "$runpath" >&2
  exit 1
fi
libraryPath=()
if [ -z "$runpath" ]; then
  libraryPath=("LD_LIBRARY_PATH=$prefix/$libdir")
fi
cp "$puzzle" "$stage/puzzle.txt"
env -u LD_LIBRARY_PATH "${libraryPath[@]}" "$bin" "$stage/puzzle.txt"
cmp "$stage/puzzle.txt" "$solution"
if [ ${#runtimeLibs[@]} -gt 0 ]; then
  # The library it loads is the one installed with it.
  loaded=$(env -u LD_LIBRARY_PATH "${libraryPath[@]}" \
    LD_TRACE_LOADED_OBJECTS=1 "$bin" |
    sed -n "s|^[[:space:]]*${runtimeLibs[0]} => \(.*\) (0x.*|\1|p")
  if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != \
    "$(realpath "$prefix/$libdir/${runtimeLibs[0]}")" ]; then
    printf '%s loads %s, not the library installed with it\n' "$bin" \
      "${loaded:-no ${runtimeLibs[0]}}" >&2
    exit 1
  fi
fi
