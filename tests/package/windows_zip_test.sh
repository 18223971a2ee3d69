#!/usr/bin/env bash
# The Windows ZIP of one target, as a user unpacks it: packed by CPack from the build that the
# Wine tests run (tests/wine), then checked without Windows: the file list, the text with usage
# and statuses, the licenses of what is linked in, the executable's headers, imports and version
# resource; and the unpacked command run under Wine, set up as for the Wine tests.
#
#   windows_zip_test.sh <build dir> <work dir> <i686|x86_64> <project version> <run-under-wine>
#                       [<why Wine cannot run this target here>]
#
# Ends with 77 (skipped) when Wine cannot run the target, after every check that needs no Wine
# has passed.
set -u
build=$1 work=$2 arch=$3 version=$4 run_under_wine=$5 wine_missing=${6:-}
source "$(dirname "$0")/../support/test_lib.sh"

triple=$arch-w64-mingw32
case "$arch" in
i686) zip_name=snoozlet-$version-win32 magic=010b target="32-bit, i686" ;;
x86_64) zip_name=snoozlet-$version-win64 magic=020b target="64-bit, x86-64" ;;
*) echo "unknown target $arch" >&2; exit 2 ;;
esac

[ -f "$build/snoozlet.exe" ] && [ -f "$build/CPackConfig.cmake" ] ||
  die "$build holds no build of snoozlet.exe: build before testing"
mkdir -p "$work"
rm -rf "$work/zip" "$work/unpacked"
(cd "$build" && cpack -G ZIP -B "$work/zip") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; die "cpack for $arch"; }

zip=$work/zip/$zip_name.zip
[ -f "$zip" ] || { ls -l "$work/zip"; die "no $zip_name.zip"; }

# Exactly the command, the text and the licenses, in one folder named after the package.
cmake -E tar tf "$zip" | sort > "$work/list"
printf '%s\n' "$zip_name/LICENSE.txt" "$zip_name/README.txt" "$zip_name/snoozlet.exe" \
  > "$work/list.expected"
diff "$work/list.expected" "$work/list" > "$work/list.diff" ||
  fail "the ZIP holds other files:"$'\n'"$(cat "$work/list.diff")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "the ZIP cannot be unpacked"
exe=$work/unpacked/$zip_name/snoozlet.exe
text=$work/unpacked/$zip_name/README.txt

# The text: carriage return and line feed on every line, the target, the usage line and a line
# for each status, and nothing left unfilled.
[ -f "$text" ] || fail "no README.txt"
lines=$(wc -l < "$text")
crlf=$(grep -c $'\r$' "$text")
[ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
  fail "README.txt: $crlf of $lines lines end in carriage return and line feed"
plain=$(tr -d '\r' < "$text")
[ "$(head -1 <<< "$plain")" = "SNOOZLET $version for Windows ($target)" ] ||
  fail "README.txt first line: $(head -1 <<< "$plain")"
grep -qF "\"$usage_line\"" <<< "$plain" || fail "README.txt does not show the usage line"
for status in 0 1 2 3; do
  grep -qE "^    $status   [A-Z]" <<< "$plain" || fail "README.txt has no line for status $status"
done
grep -qE '@[A-Z_]+@' <<< "$plain" && fail "README.txt has an unfilled @...@: $(grep -E '@[A-Z_]+@' <<< "$plain")"
grep -qxF "    tar -xf $zip_name.zip --strip-components 1 $zip_name/snoozlet.exe" <<< "$plain" ||
  fail "README.txt's install line does not take snoozlet.exe out of $zip_name.zip"

# The licenses: SNOOZLET's, and the notice of the MinGW-w64 runtime (Zope Public License 2.1,
# whose second condition asks for it with the binary), with carriage returns as the text has.
licenses=$work/unpacked/$zip_name/LICENSE.txt
[ "$(wc -l < "$licenses")" -gt 0 ] && [ "$(wc -l < "$licenses")" -eq "$(grep -c $'\r$' "$licenses")" ] ||
  fail "LICENSE.txt: not every line ends in carriage return and line feed"
plain_licenses=$(tr -d '\r' < "$licenses")
for notice in 'Copyright 2026 The SNOOZLET authors' 'Permission is hereby granted, free of charge' \
              'Copyright 2009-2016 the mingw-w64 project' \
              'Redistributions in binary form must reproduce the accompanying' \
              'GCC Runtime Library Exception'; do
  grep -qF "$notice" <<< "$plain_licenses" || fail "LICENSE.txt does not hold '$notice'"
done

# The executable: the target's PE format, a console program, importing system DLLs only.
objdump=$triple-objdump
if command -v "$objdump" > /dev/null; then
  headers=$("$objdump" -p "$exe")
  grep -qE "^Magic[[:space:]]+$magic" <<< "$headers" || fail "snoozlet.exe is not PE with magic $magic"
  grep -qE '^Subsystem[[:space:]]+00000003' <<< "$headers" || fail "snoozlet.exe is not a console program"
  while read -r dll; do
    case "${dll,,}" in
    kernel32.dll|user32.dll|msvcrt.dll) ;;
    *) fail "snoozlet.exe imports $dll" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers")
else
  fail "$objdump not found (scripts/install-deps test installs it)"
fi

# The version resource, as windres reads it back out of the executable.
IFS=. read -r major minor patch <<< "$version"
resource=$("$triple-windres" -i "$exe" -O rc 2>&1) || fail "windres cannot read the resources: $resource"
grep -qE "^ *FILEVERSION $major, $minor, $patch, 0$" <<< "$resource" || fail "no FILEVERSION $major,$minor,$patch,0"
grep -qE "^ *PRODUCTVERSION $major, $minor, $patch, 0$" <<< "$resource" || fail "no PRODUCTVERSION"
for value in "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
             '"OriginalFilename", "snoozlet.exe"' '"ProductName", "SNOOZLET"'; do
  grep -qF "VALUE $value" <<< "$resource" || fail "the version resource has no $value"
done

# The unpacked command under Wine: the usage line with carriage return, status 3, and a short
# wait that ends by time.
if [ -n "$wine_missing" ]; then
  [ "$failed" -eq 0 ] && skip "the unpacked snoozlet.exe was not run: $wine_missing"
else
  timeout 120 "$run_under_wine" "$exe" '/?' < /dev/null > "$work/usage.out"; status=$?
  [ "$status" -eq 3 ] || fail "snoozlet.exe /? under Wine: status $status, not 3"
  printf '%s\r\n' "$usage_line" | cmp -s - "$work/usage.out" ||
    fail "snoozlet.exe /? under Wine printed: $(od -c "$work/usage.out" | head -3)"
  timeout 60 "$run_under_wine" "$exe" 0.2 < /dev/null > "$work/wait.out"; status=$?
  [ "$status" -eq 0 ] || fail "snoozlet.exe 0.2 under Wine: status $status, not 0"
fi

[ "$failed" -eq 0 ] &&
  echo "$zip_name.zip holds snoozlet.exe with its version resource and README.txt; it runs under Wine"
exit "$failed"
