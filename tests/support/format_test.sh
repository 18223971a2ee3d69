#!/usr/bin/env bash
# The layout of the C++ sources: every .cpp and .h under src/, platform/ and tests/ is as
# clang-format lays it out by .clang-format. clang-format 14 is the one checked with (Debian
# 12's); another version lays some lines out differently, so without 14 the test skips.
#
#   format_test.sh <source dir>
#
# Fix a failure with: clang-format-14 -i <file>...
cd "$1" || exit 1
format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "skipped: clang-format is not installed (scripts/install-deps test installs it)"
  exit 77
}
version=$("$format" --version)
if [[ "$version" != *"version 14."* ]]; then
  echo "skipped: the layout is checked with clang-format 14, and this is: $version"
  exit 77
fi
find src platform tests -name '*.cpp' -o -name '*.h' | sort |
  xargs "$format" --style=file --dry-run --Werror
