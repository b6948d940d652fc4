#!/usr/bin/env bash
# Installs the build into a staging folder, checks that exactly the program
# and its manual page are installed, and solves a copy of the example with the
# installed program.
# Usage: check-install.sh BUILD-DIR PUZZLE-FILE SOLUTION-FILE
set -euo pipefail
build=$1
puzzle=$2
solution=$3

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

installed=$(cd "$stage" && find . ! -type d | sort)
expected=$'./usr/bin/sudoku-solve\n./usr/share/man/man1/sudoku-solve.1.gz'
if [ "$installed" != "$expected" ]; then
  printf 'installed files:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
  exit 1
fi

cp "$puzzle" "$stage/puzzle.txt"
"$stage/usr/bin/sudoku-solve" "$stage/puzzle.txt"
cmp "$stage/puzzle.txt" "$solution"
gzip -dc "$stage/usr/share/man/man1/sudoku-solve.1.gz" | grep -q '^\.SH NAME$'
