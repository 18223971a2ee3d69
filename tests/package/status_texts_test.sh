#!/usr/bin/env bash
# Each exit status in the same words wherever a user reads them: the manual page's EXIT STATUS
# table, the README's table and the Windows README.txt, fonts and code marks aside.
#
#   status_texts_test.sh <source dir>
set -u
source=$1
source "$source/tests/support/test_lib.sh"

squeeze() { sed -E 's/[[:space:]]+/ /g; s/^ //; s/ $//'; }
squeeze_each() { while IFS= read -r line; do squeeze <<< "$line"; done; }

# Each prints one line a status, "<status> <text>".
from_manual() {
  sed -n '/^\.SH "EXIT STATUS"/,/^\.TE/p' "$source/doc/snoozlet.1" |
    awk '/^[0-9]\t/ { if (row != "") print row; row = $0; next }
         /^\.TE/ { if (row != "") print row; row = ""; next }
         row != "" && !/^T[{}]$/ { row = row " " $0 }' |
    sed -E 's/\\f[BIRP]//g; s/\tT\{/ /; s/\t/ /'
}
from_readme() {
  grep -E '^\| [0-9] \|' "$source/README.md" | sed -E 's/^\| ([0-9]) \| (.*) \|$/\1 \2/; s/`//g'
}
from_windows_text() {
  tr -d '\r' < "$source/doc/README-windows.txt" |
    sed -n '/^EXIT STATUS/,/^[A-Z]/p' |
    awk '/^    [0-9]   / { if (row != "") print row; row = $0; next }
         /^        [^ ]/ && row != "" { row = row " " $0; next }
         { if (row != "") print row; row = "" }'
}

manual=$(from_manual | squeeze_each)
readme=$(from_readme | squeeze_each)
windows=$(from_windows_text | squeeze_each)

for status in 0 1 2 3; do
  [ "$(grep -c "^$status " <<< "$manual")" -eq 1 ] ||
    fail "the manual has not one row for status $status"
done
# same <name> <statuses>: fails with the difference when they are not the manual's.
same() {
  [ "$2" = "$manual" ] ||
    fail "$1's statuses differ from the manual's:"$'\n'"$(diff <(echo "$manual") <(echo "$2"))"
}
same README.md "$readme"
same README-windows.txt "$windows"

[ "$failed" -eq 0 ] &&
  echo "the same four statuses in the manual, README.md and README-windows.txt:"$'\n'"$manual"
exit "$failed"
