#!/usr/bin/env bash
# The release set as the release preset makes it, made twice: from the source tree into one
# folder, and from a copy of the sources in another folder under another umask and time zone.
# Both sets must be the same bytes. Then what the set holds: SHA256SUMS that sha256sum -c
# accepts, one package of each kind, the tarball's files (root's, with fixed modes, dated by
# the commit, the command statically linked and running), and a failed packing that leaves
# the set in place.
#
#   release_test.sh <source dir> <work dir> <project version>
#
# Ends with 77 (skipped) when the release refuses to start for want of a tool; its message
# names the package.
set -u
export LC_ALL=C
source=$1 work=$2 version=$3

failed=0
fail() { echo "FAILED: $*"; failed=1; }
skip() { echo "skipped: $*"; exit 77; }

rm -rf "$work"
mkdir -p "$work/b/source"

# The time stamps: the release takes SOURCE_DATE_EPOCH, or else the last commit's time.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2> /dev/null)}
if [ -z "$epoch" ]; then
  epoch=1700000000
  export SOURCE_DATE_EPOCH=$epoch
fi

# release <name> <source dir>: configures with the release preset and builds what its build
# preset builds, into <work>/<name>/build and <work>/<name>/dist.
release() {
  local name=$1 from=$2 log=$work/$1/release.log
  (cd "$from" && cmake --preset release -B "$work/$name/build" -DSNOOZLET_DIST_DIR="$work/$name/dist" &&
    cmake --build "$work/$name/build" --target dist -j2) > "$log" 2>&1 && return
  grep -q 'The release needs' "$log" && skip "$(grep -A2 'The release needs' "$log" | tr -s ' \n' ' ')"
  cat "$log"
  echo "FAILED: the release from $from"
  exit 1
}

# An earlier set in the way: replaced whole, nothing of it left.
mkdir -p "$work/a/dist"
touch "$work/a/dist/SHA256SUMS" "$work/a/dist/left-from-before"
release a "$source"
tar -C "$source" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
  tar -C "$work/b/source" -xf -
(umask 077 && export TZ=XYZ-14 SOURCE_DATE_EPOCH=$epoch && release b "$work/b/source") || exit $?

dist=$work/a/dist
(cd "$dist" && ls) > "$work/a.list"
(cd "$work/b/dist" && ls) > "$work/b.list"
diff "$work/a.list" "$work/b.list" > /dev/null || fail "the two sets hold other files:"$'\n'"$(diff "$work/a.list" "$work/b.list")"
while read -r name; do
  cmp -s "$dist/$name" "$work/b/dist/$name" || fail "$name differs between the two builds"
done < "$work/a.list"

# Exactly the four packages and their sums, the old content gone.
deb=snoozlet_${version}-1_$(dpkg --print-architecture).deb
tarball=snoozlet-${version}-linux-$(uname -m).tar.xz
printf '%s\n' SHA256SUMS "snoozlet-${version}-win32.zip" "snoozlet-${version}-win64.zip" \
  "$tarball" "$deb" | sort > "$work/expected.list"
sort "$work/a.list" | diff "$work/expected.list" - > "$work/list.diff" ||
  fail "the set holds other files:"$'\n'"$(cat "$work/list.diff")"
(cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"
[ "$(wc -l < "$dist/SHA256SUMS")" -eq 4 ] || fail "SHA256SUMS does not name four packages"

# The tarball: one folder with the command, its manual page, the copyright and the text, owned
# by root, with the usual modes, dated by the commit.
top=snoozlet-${version}-linux-$(uname -m)
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
TZ=UTC tar --full-time -tvJf "$dist/$tarball" | awk '{ print $1, $2, $4, $5, $6 }' | sort -k5 \
  > "$work/tarball.list"
cat > "$work/tarball.expected" << END
-rw-r--r-- root/root $stamp $top/README
-rw-r--r-- root/root $stamp $top/copyright
-rwxr-xr-x root/root $stamp $top/snoozlet
-rw-r--r-- root/root $stamp $top/snoozlet.1
END
diff "$work/tarball.expected" "$work/tarball.list" > "$work/tarball.diff" ||
  fail "the tarball holds other entries:"$'\n'"$(cat "$work/tarball.diff")"
mkdir "$work/unpacked"
tar -C "$work/unpacked" -xJf "$dist/$tarball" || fail "the tarball cannot be unpacked"
cmp -s "$work/unpacked/$top/snoozlet.1" "$source/doc/snoozlet.1" || fail "snoozlet.1 is not doc/snoozlet.1"
cmp -s "$work/unpacked/$top/copyright" "$source/packaging/copyright" ||
  fail "copyright is not packaging/copyright"
[ "$(head -1 "$work/unpacked/$top/README")" = "SNOOZLET $version for Linux ($(uname -m), statically linked)" ] ||
  fail "README first line: $(head -1 "$work/unpacked/$top/README")"
command=$work/unpacked/$top/snoozlet
headers=$(readelf -l -d "$command") || fail "readelf cannot read the command"
grep -E 'INTERP|NEEDED' <<< "$headers" && fail "the command is not statically linked"
readelf -S "$command" | grep -q '\.symtab' && fail "the command is not stripped"
"$command" '/?' > "$work/usage.out" < /dev/null; status=$?
[ "$status" -eq 3 ] || fail "$top/snoozlet /?: status $status, not 3"
printf 'usage: SNOOZLET <seconds>\n' | cmp -s - "$work/usage.out" ||
  fail "$top/snoozlet /? printed: $(od -c "$work/usage.out" | head -3)"

# Packing that fails on the way leaves the set as it was, not half replaced.
sums=$(cat "$dist/SHA256SUMS")
cmake -DCPACK=cpack "-DBUILDS=$work/a/build;$work/nowhere" -DSTAGING="$work/staging" \
  -DDIST="$dist" -DEPOCH="$epoch" -P "$source/packaging/Dist.cmake" > "$work/failing.log" 2>&1 &&
  fail "packing a build that is not there succeeded"
[ "$(cat "$dist/SHA256SUMS")" = "$sums" ] && (cd "$dist" && sha256sum --quiet -c SHA256SUMS) &&
  (cd "$dist" && ls) | diff -q "$work/expected.list" - > /dev/null ||
  fail "a failed packing changed the set"

# A folder of other files is never taken for the set's: nothing in it is touched.
mkdir -p "$work/other"
echo mine > "$work/other/file"
cmake -DCPACK=cpack "-DBUILDS=$work/a/build" -DSTAGING="$work/staging" \
  -DDIST="$work/other" -DEPOCH="$epoch" -P "$source/packaging/Dist.cmake" > "$work/other.log" 2>&1 &&
  fail "packing into a folder of other files succeeded"
[ "$(ls "$work/other")" = file ] && [ "$(cat "$work/other/file")" = mine ] ||
  fail "packing into a folder of other files changed it"

[ "$failed" -eq 0 ] && echo "the release set is the same from both folders and holds what it should"
exit "$failed"
