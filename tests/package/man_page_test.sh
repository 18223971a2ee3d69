#!/usr/bin/env bash
# The manual page as man shows it: no warning from man and groff, the sections a reader looks
# for, short enough to read in a minute with the examples near the top, a SYNOPSIS that can be
# pasted, a NAME line that lexgrog reads, and the version of the project in its footer.
#   man_page_test.sh <page> <project version>
# Ends with 77 (skipped) when man is not installed (scripts/install-deps test installs it).
set -u
page=$1
version=$2
source "$(dirname "$0")/../support/test_lib.sh"
need man

export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat

warnings=$(man --warnings -l "$page" 2>&1 > /dev/null)
status=$?
[ "$status" -eq 0 ] || fail "man ended with status $status"
[ -z "$warnings" ] || fail "man --warnings printed:"$'\n'"$warnings"

text=$(man -l "$page" 2> /dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS NOTES; do
  grep -qx "$section" <<< "$text" || fail "no section $section"
done
# The seconds and the keyboard as subsections of DESCRIPTION, before the next section.
description=$(sed -n '/^DESCRIPTION$/,/^EXIT STATUS$/p' <<< "$text")
for subsection in "The seconds" "The keyboard"; do
  grep -qx "   $subsection" <<< "$description" || fail "no subsection $subsection in DESCRIPTION"
done
# What apropos and whatis show comes from the NAME line as lexgrog reads it.
if command -v lexgrog > /dev/null; then
  lexgrog "$page" | grep -q ': "snoozlet - ' || fail "lexgrog cannot read the NAME line: $(lexgrog "$page" 2>&1)"
fi
grep -qF "$usage_line" <<< "$text" || fail "the usage line is not shown"

# Read in a minute, at 80 columns: the whole page and where its examples start.
lines=$(wc -l <<< "$text")
[ "$lines" -le 200 ] || fail "the page is $lines lines at 80 columns, more than 200"
examples_at=$(grep -nx EXAMPLES <<< "$text" | cut -d: -f1)
[ -n "$examples_at" ] && [ "$examples_at" -le 150 ] ||
  fail "EXAMPLES starts at line ${examples_at:-none}, later than 150"
# An unquoted /? is a pattern to the shell.
synopsis=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<< "$text")
grep -qx "       snoozlet '/?'" <<< "$synopsis" ||
  fail "SYNOPSIS does not quote '/?':"$'\n'"$synopsis"

th=$(grep -m1 '^\.TH ' "$page")
[[ $th == *"\"snoozlet $version\""* ]] || fail "the .TH line does not name snoozlet $version: $th"

[ "$failed" -eq 0 ] &&
  echo "the manual page shows without warnings, $lines lines, EXAMPLES at line $examples_at"
exit "$failed"
