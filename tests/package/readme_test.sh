#!/usr/bin/env bash
# The README's two set-up lines, as a newcomer pastes them: each names a set that
# scripts/install-deps knows and workflow presets that exist; CI runs both, word for word
# (.ci/run); and the README stays short (at most 100 lines).
#
#   readme_test.sh <source dir>
set -u
source=$1
source "$source/tests/support/test_lib.sh"

readme=$source/README.md
# the_line <set>: the README's one line that starts with scripts/install-deps <set>.
the_line() {
  local lines
  lines=$(grep -E "^scripts/install-deps $1( |\$)" "$readme")
  [ "$(grep -c . <<< "$lines")" -eq 1 ] || { fail "the README has not exactly one '$1' line: $lines"; return; }
  echo "$lines"
}
command_line=$(the_line command)
test_line=$(the_line test)

for line in "$command_line" "$test_line"; do
  [ -n "$line" ] || continue
  set_name=$(awk '{ print $2 }' <<< "$line")
  "$source/scripts/install-deps" --list "$set_name" > /dev/null ||
    fail "'$line': scripts/install-deps knows no set $set_name"
  for preset in $(grep -oE -- '--workflow --preset [a-z0-9_-]+' <<< "$line" | awk '{ print $3 }'); do
    (cd "$source" && cmake --workflow --list-presets) | grep -q "^  \"$preset\"" ||
      fail "'$line': there is no workflow preset $preset"
  done
done

# CI runs both lines as the README shows them, each alone on a line of its own, the command's
# first, as a newcomer would.
ci_lines=$(sed 's/^ *//; s/ *$//' "$source/.ci/run")
for line in "$command_line" "$test_line"; do
  [ -z "$line" ] || grep -qxF -- "$line" <<< "$ci_lines" || fail ".ci/run does not run the README's line: $line"
done
command_at=$(grep -nxF -- "$command_line" <<< "$ci_lines" | head -1 | cut -d: -f1)
test_at=$(grep -nxF -- "$test_line" <<< "$ci_lines" | head -1 | cut -d: -f1)
[ -z "$command_at" ] || [ -z "$test_at" ] || [ "$command_at" -lt "$test_at" ] ||
  fail ".ci/run runs the README's test line before its command line"

lines=$(wc -l < "$readme")
[ "$lines" -le 100 ] || fail "the README has $lines lines, more than 100"

[ "$failed" -eq 0 ] && echo "the README's lines: '$command_line' and '$test_line', run by CI; $lines lines"
exit "$failed"
