#!/usr/bin/env bash
# Checks that the solver's AVX instructions stay inside the code paths that
# CandidateSearch.cpp runs only on a CPU that has them: in each library or
# archive given (built for the default x86-64 target), a function with a
# VEX-encoded instruction must be a local function of the avx2 or avx512
# path, and one with an EVEX-encoded instruction (AVX-512) of the avx512
# path. A shared, weak or inline function built there (a COMDAT copy of a
# standard-library template, say) could be the copy the linker keeps for
# every caller, and run on a CPU without those instructions.
#
#   .ci/check-vector-code.sh LIBRARY...
set -euo pipefail
failed=0
for library in "$@"; do
  # Local text symbols, mangled, one a line.
  locals=$(nm "$library" | awk '$2 == "t" { print $3 }' | sort -u)
  # Per function: its mangled name, and whether it holds VEX or EVEX code
  # (in 64-bit code, a first byte of c4 or c5 is a VEX prefix, 62 an EVEX
  # one, after an address-size or segment prefix at most).
  found=$(objdump -d -w "$library" | awk '
    /^[0-9a-f]+ <.*>:$/ {
      name = substr($2, 2, length($2) - 3)
      next
    }
    /^ *[0-9a-f]+:\t/ {
      split($0, fields, "\t")
      bytes = fields[2]
      sub(/^(26|2e|36|3e|64|65|67) /, "", bytes)
      if (bytes ~ /^62 /) evex[name] = 1
      else if (bytes ~ /^c[45] /) vex[name] = 1
    }
    END {
      for (n in evex) print "evex", n
      for (n in vex) if (!(n in evex)) print "vex", n
    }')
  while read -r kind name; do
    [ -n "$kind" ] || continue
    demangled=$(c++filt "$name")
    # (A function template's name starts with its return type.)
    case $kind in
      evex) allowed='^([a-z ]+ )?candidate_search::avx512::\(anonymous namespace\)::' ;;
      vex) allowed='^([a-z ]+ )?candidate_search::avx(2|512)::\(anonymous namespace\)::' ;;
    esac
    if ! grep -qE "$allowed" <<<"$demangled" || ! grep -qxF "$name" <<<"$locals"; then
      echo "$library: $kind code in $demangled" >&2
      failed=1
    fi
  done <<<"$found"
done
exit "$failed"
