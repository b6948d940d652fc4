#!/usr/bin/env bash
# Checks that the README and the manual page tell the same exit statuses and
# the same messages: every row of the README's two tables must appear, word
# for word, in the rendered manual page, which must have as many entries.
# Usage: check-docs.sh README.md sudoku-solve.1
set -euo pipefail
readme=$1
manpage=$2

# One line per paragraph, with no font changes, so that each entry can be
# matched as a whole line.
page=$(groff -man -Tascii -P-cbou -rLL=500n -ww "$manpage")
section() {  # the lines of the manual page's section $1
  awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' <<<"$page"
}
entries() {  # the number of tagged paragraphs in the manual page's section $1
  awk -v name=".SH \"$1\"" -v bare=".SH $1" '
    /^\.SH/ { on = ($0 == name || $0 == bare); next }
    on && /^\.TP/ { n++ }
    END { print n + 0 }' "$manpage"
}
failed=0
complain() { echo "$*" >&2; failed=1; }

statuses=$(sed -n 's/^| \([0-9]\) | \(.*\) |$/\1 \2/p' "$readme")
[ -n "$statuses" ] || complain "no exit status table in $readme"
while read -r status meaning; do
  section "EXIT STATUS" | grep -qxF "       $status      $meaning" ||
    complain "status $status is not \"$meaning\" in $manpage"
done <<<"$statuses"
[ "$(wc -l <<<"$statuses")" = "$(entries "EXIT STATUS")" ] ||
  complain "$manpage and $readme list different numbers of statuses"

# The README writes N and PATH for the row number and the path, and may add a
# remark in parentheses after the message.
messages=$(sed -n 's/^| std\(out\|err\) | `\([^`]*\)`.*/\2/p' "$readme")
[ -n "$messages" ] || complain "no message table in $readme"
while read -r message; do
  section "DIAGNOSTICS" | grep -qxF "       $message" ||
    complain "message \"$message\" is missing from $manpage"
done <<<"$messages"
[ "$(wc -l <<<"$messages")" = "$(entries DIAGNOSTICS)" ] ||
  complain "$manpage and $readme list different numbers of messages"

exit "$failed"
