#!/usr/bin/env bash
# Runs the program under valgrind's memcheck on a few files, one for each way
# a run ends; any memory error or leak fails the check.
# Usage: check-valgrind.sh VALGRIND PROGRAM EXAMPLE FAULT_INJECTION_LIBRARY
#   [SHARED_SOLVER_LIBRARY]
set -uo pipefail
valgrind=$1 program=$2 example=$3 faults=$4 library=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs as nobody need to reach the program and its files.
chmod 755 "$work"
cp "$program" "$work/sudoku-solve"
program=$work/sudoku-solve
# And so does a shared solver library, which the loader then finds there
# before the build tree the program's RUNPATH names.
if [ -n "$library" ]; then
  cp -L "$library" "$work/"
  export LD_LIBRARY_PATH=$work
fi
failed=0

# memcheck STATUS ARGS...: runs the program on ARGS, expecting STATUS; as the
# user named by $as when that is set.
memcheck() {
  local expected=$1 status=0 report
  shift
  local user=()
  [ -n "${as:-}" ] && user=(setpriv --reuid="$as" --regid="$as" --clear-groups)
  report=$("${user[@]}" "$valgrind" --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=all --errors-for-leak-kinds=all --vgdb=no -q \
    "$program" "$@" 2>&1 | cat) || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: sudoku-solve $* ended with status $status, not $expected"
    echo "$report"
    failed=1
  else
    echo "ok: sudoku-solve $* (status $status)"
  fi
}

cp "$example" "$work/solved.txt"
memcheck 0 "$work/solved.txt"
[ "$(wc -c <"$work/solved.txt")" = 90 ] || { echo "FAIL: not solved"; failed=1; }

printf '12.456789\n..3......\n.........\n214365897\n365897214\n897214365\n531642978\n642978531\n978531642\n' \
  >"$work/no-solution.txt"
memcheck 0 "$work/no-solution.txt"

printf '#x\n12\n' >"$work/malformed.txt"
memcheck 3 "$work/malformed.txt"
memcheck 3 "$work/missing.txt"

printf '534678912\n6721.....\n' >"$work/few.txt"
printf '.........\n%.0s' 1 2 3 4 5 6 7 >>"$work/few.txt"
memcheck 2 "$work/few.txt"

# The disk fills up at the first byte written.
cp "$example" "$work/full.txt"
LD_PRELOAD=$faults FAULT_WRITE_LIMIT=0 memcheck 1 "$work/full.txt"
cmp -s "$example" "$work/full.txt" || { echo "FAIL: file changed"; failed=1; }

# A read-only file of nobody's, solved by nobody in a folder it may not
# write to: root would not be refused.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  mkdir -m 755 "$work/locked"
  cp "$example" "$work/locked/refused.txt"
  chown 65534:65534 "$work/locked/refused.txt"
  chmod 444 "$work/locked/refused.txt"
  as=65534 memcheck 1 "$work/locked/refused.txt"
  cmp -s "$example" "$work/locked/refused.txt" || { echo "FAIL: file changed"; failed=1; }
fi

memcheck 4
exit "$failed"
