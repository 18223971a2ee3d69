#!/usr/bin/env bash
# The release set, made twice: packed as the release packs it from the builds that the other
# tests ran (the Windows builds and the static Linux builds, each built once), with the source
# archive of this tree; and made by the release preset from that source archive, unpacked in
# another folder under another umask and time zone, as whoever downloads it builds it. Both
# sets must be the same bytes, every file: what was tested is what is released, and any copy
# of the same sources gives it in any folder. The source archive holds what git archive gives.
# Then what the set holds: SHA256SUMS that sha256sum -c accepts, one package of each kind and
# the source archive; each Linux tarball's files (root's, with fixed modes), the program static,
# for its machine, and running on each CPU the machine table names (natively or under qemu),
# the same program in the machine's Debian package and RPM; the licenses of what is linked into
# each program in every download; one date for the release in the files' times, the manual
# page, both changelogs and the RPM's build time, the newest entry of packaging/changelog.Debian
# even where SOURCE_DATE_EPOCH says otherwise; and a failed packing that leaves the set in place.
#
#   release_test.sh <source dir> <work dir> <project version> <cpack> <tested build dir>...
#
# The set stays in <work dir>/a/dist, for the test of the install lines.
# Ends with 77 (skipped) when the release refuses to start for want of a tool (its message
# says what installs it), or when qemu is missing to run a tarball's program (all else passed).
set -u
export LC_ALL=C
source=$1 work=$2 version=$3 cpack=$4
shift 4
tested_builds=$(IFS=';' && echo "$*")
source "$source/cmake/linux-machines.sh"
source "$source/tests/support/test_lib.sh"

rm -rf "$work"
mkdir -p "$work/b"
# Unsigned, whatever keys this environment holds: signatures are new bytes each time
# (signing_test.sh signs a copy of this set).
unset SNOOZLET_SIGN_GPG_KEY SNOOZLET_SIGN_PKCS12

need dpkg-parsechangelog
epoch=$(release_epoch "$source")
day=$(release_date "$source")
archive=snoozlet-$version.tar.gz

# release <name> <source dir>: configures with the release preset and builds what its build
# preset builds, into <work>/<name>/build and <work>/<name>/dist.
release() {
  local name=$1 from=$2 log=$work/$1/release.log
  (cd "$from" && cmake --preset release -B "$work/$name/build" -DSNOOZLET_DIST_DIR="$work/$name/dist" &&
    cmake --build "$work/$name/build" --target dist -j2) > "$log" 2>&1 && return
  grep -q 'The release needs' "$log" && skip "$(grep -A2 'The release needs' "$log" | tr -s ' \n' ' ')"
  cat "$log"
  die "the release from $from"
}

# The tested builds packed as the release packs them, with this tree's source archive; an
# earlier set in the way is replaced whole, nothing of it left.
mkdir -p "$work/a/dist"
touch "$work/a/dist/SHA256SUMS" "$work/a/dist/left-from-before"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=$(command -v fakeroot) ||
  skip "fakeroot is not installed (scripts/install-deps test installs it); the release needs it too when not run as root"
bash "$source/packaging/source-archive.sh" "$source" "$version" "$epoch" "$work/a/$archive" ||
  die "the source archive of $source"
cmake -DCPACK="$cpack" "-DBUILDS=$tested_builds" -DSTAGING="$work/a/staging" -DDIST="$work/a/dist" \
  -DEPOCH="$epoch" -DSOURCE_ARCHIVE="$work/a/$archive" -DAS_ROOT="$as_root" \
  -P "$source/packaging/Dist.cmake" > "$work/a/pack.log" 2>&1 ||
  { cat "$work/a/pack.log"; die "packing the tested builds"; }
dist=$work/a/dist

# The set again, from its own source archive, in another folder, under umask 077 and the time
# zone of Kiritimati (UTC+14), with SOURCE_DATE_EPOCH set to another time: every byte the same.
(umask 077 && tar -C "$work/b" -xzf "$dist/$archive") || fail "$archive cannot be unpacked"
(umask 077 && export SOURCE_DATE_EPOCH=1 TZ=XYZ-14 && release b "$work/b/snoozlet-$version") ||
  exit $?
grep -q "of $day, time stamps $epoch (the newest entry of packaging/changelog.Debian)" \
  "$work/b/release.log" ||
  fail "the release is not dated by the changelog: $(grep 'time stamps' "$work/b/release.log")"
[ "$(grep -c 'release set is not signed' "$work/b/release.log")" -eq 1 ] ||
  fail "the release without keys does not say once that it is not signed"
(cd "$dist" && ls) > "$work/a.list"
(cd "$work/b/dist" && ls) > "$work/b.list"
diff "$work/a.list" "$work/b.list" > /dev/null || fail "the two sets hold other files:"$'\n'"$(diff "$work/a.list" "$work/b.list")"
while read -r name; do
  cmp -s "$dist/$name" "$work/b/dist/$name" || fail "$name differs between the two builds"
done < "$work/a.list"
if [ "$(git -C "$source" rev-parse --show-toplevel 2> /dev/null)" = "$(cd "$source" && pwd -P)" ]; then
  untracked=$(git -C "$source" status --porcelain --untracked-files=normal | grep '^??')
  [ "$failed" -eq 0 ] || [ -z "$untracked" ] ||
    echo "(the source archive leaves out files git does not track yet: $(tr '\n' ' ' <<< "$untracked"))"
  # A git archive copy holds the same files, so it too gives this set.
  # What is committed and the changes to tracked files (git stash create commits them aside).
  tree=$(git -C "$source" stash create)
  git -C "$source" archive --format=tar --prefix="snoozlet-$version/" "${tree:-HEAD}" |
    tar -tf - | grep -v '/$' | sort > "$work/git-archive.list"
  tar -tzf "$dist/$archive" | sort | diff "$work/git-archive.list" - > "$work/archive.diff" ||
    fail "$archive holds other files than git archive gives:"$'\n'"$(cat "$work/archive.diff")"
fi

# Exactly the packages and their sums, the old content gone.
machines=$(linux_machines)
{
  printf '%s\n' SHA256SUMS "$archive" "snoozlet-${version}-win32.zip" "snoozlet-${version}-win64.zip"
  for machine in $machines; do
    linux_machine "$machine"
    echo "snoozlet-${version}-linux-$machine.tar.xz"
    echo "snoozlet_${version}-1_$machine_dpkg.deb"
    [ -z "$machine_rpm" ] || echo "snoozlet-${version}-1.$machine_rpm.rpm"
  done
} | sort > "$work/expected.list"
sort "$work/a.list" | diff "$work/expected.list" - > "$work/list.diff" ||
  fail "the set holds other files:"$'\n'"$(cat "$work/list.diff")"
(cd "$dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"
downloads=$(( $(wc -l < "$work/expected.list") - 1 ))
[ "$(wc -l < "$dist/SHA256SUMS")" -eq "$downloads" ] || fail "SHA256SUMS does not name $downloads files"

# The source archive: one folder, every file root's, dated by the release.
TZ=UTC tar --full-time -tvzf "$dist/$archive" | awk '{ print $2, $4, $5 }' | sort -u > "$work/archive.owners"
[ "$(cat "$work/archive.owners")" = "0/0 $(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ] ||
  fail "$archive holds files of other owners or times:"$'\n'"$(cat "$work/archive.owners")"
tar -tzf "$dist/$archive" | grep -v "^snoozlet-$version/" && fail "$archive holds files outside snoozlet-$version/"
# The license at its top, as the sources have it.
tar -xOzf "$dist/$archive" "snoozlet-$version/LICENSE" 2> /dev/null | cmp -s - "$source/LICENSE" ||
  fail "$archive does not hold the sources' LICENSE at its top"

# has_license_texts <file> <name> [<build dir> <library> <copyright file>]: the project's
# license, and the notice of every paragraph of the library's copyright file whose files the
# link map of the build shows linked into its program (packaging/linked-notices.sh).
holder=$(sed -n 's/^Copyright //p' "$source/LICENSE")
has_license_texts() {
  grep -qE "^Copyright:? $holder\$" "$1" && grep -qF 'Permission is hereby granted' "$1" ||
    fail "$2 does not hold SNOOZLET's license"
  [ -z "${3:-}" ] && return
  bash "$source/packaging/linked-notices.sh" check "$3/snoozlet.map" "$4" "$5" "$1" ||
    fail "$2 lacks notices of what is linked into the program"
}
# The tested build of each program: build_of <name>, the folder of that name.
build_of() { tr ';' '\n' <<< "$tested_builds" | grep "/$1\$"; }

# Each tarball: one folder with the program, its manual page, the licenses and the text, owned
# by root, with the usual modes, dated by the release; the manual page dated so too; the
# program static, stripped, for its machine, answering /? and waiting 0.3 s, under qemu's user
# mode (named here, no binfmt needed) on each CPU the table names, where the machine is not
# this one's.
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
dated_manual "$source" > "$work/snoozlet.1"
not_run=""
for machine in $machines; do
  linux_machine "$machine"
  top=snoozlet-${version}-linux-$machine
  tarball=$top.tar.xz
  TZ=UTC tar --full-time -tvJf "$dist/$tarball" | awk '{ print $1, $2, $4, $5, $6 }' | sort -k5 \
    > "$work/$machine.list"
  cat > "$work/$machine.expected" << END
-rw-r--r-- root/root $stamp $top/LICENSE
-rw-r--r-- root/root $stamp $top/README
-rwxr-xr-x root/root $stamp $top/snoozlet
-rw-r--r-- root/root $stamp $top/snoozlet.1
END
  diff "$work/$machine.expected" "$work/$machine.list" > "$work/$machine.diff" ||
    fail "$tarball holds other entries:"$'\n'"$(cat "$work/$machine.diff")"
  unpacked=$work/unpacked/$top
  mkdir -p "$work/unpacked"
  tar -C "$work/unpacked" -xJf "$dist/$tarball" || fail "$tarball cannot be unpacked"
  cmp -s "$unpacked/snoozlet.1" "$work/snoozlet.1" || fail "$top/snoozlet.1 is not doc/snoozlet.1 dated $day"
  notices=("$(build_of "linux-$machine")" "musl:${machine_musl%%-*}" /usr/share/doc/musl-dev/copyright)
  has_license_texts "$unpacked/LICENSE" "$top/LICENSE" "${notices[@]}"
  [ "$(head -1 "$unpacked/README")" = "SNOOZLET $version for Linux ($machine, statically linked)" ] ||
    fail "$top/README first line: $(head -1 "$unpacked/README")"
  program=$unpacked/snoozlet
  headers=$(readelf -h -l -d "$program") || fail "readelf cannot read $top/snoozlet"
  grep -E 'INTERP|NEEDED' <<< "$headers" && fail "$top/snoozlet is not statically linked"
  readelf -S "$program" | grep -q '\.symtab' && fail "$top/snoozlet is not stripped"
  size=$(stat -c %s "$program")
  [ "$size" -le "$static_program_limit" ] || fail "$top/snoozlet has $size bytes, more than $static_program_limit"
  echo "$top/snoozlet: $size bytes"

  # The machine's Debian package and RPM hold this very program, its licenses and the manual
  # page, dated as the tarball is; their changelogs name the release's day.
  deb=$dist/snoozlet_${version}-1_$machine_dpkg.deb
  mkdir -p "$work/deb-$machine"
  dpkg-deb -x "$deb" "$work/deb-$machine" && cmp -s "$program" "$work/deb-$machine/usr/bin/snoozlet" ||
    fail "$(basename "$deb") does not hold $top/snoozlet"
  TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar --full-time -tvf - | awk '{ print $4, $5 }' |
    sort -u | grep -vxF "$stamp" && fail "$(basename "$deb") holds entries not dated $stamp"
  gzip -dc "$work/deb-$machine/usr/share/man/man1/snoozlet.1.gz" | cmp -s - "$work/snoozlet.1" ||
    fail "$(basename "$deb") holds another manual page than the tarball"
  has_license_texts "$work/deb-$machine/usr/share/doc/snoozlet/copyright" \
    "$(basename "$deb")'s copyright" "${notices[@]}"
  gzip -dc "$work/deb-$machine/usr/share/doc/snoozlet/changelog.Debian.gz" > "$work/changelog"
  [ "$(date -d "$(dpkg-parsechangelog -l "$work/changelog" -SDate)" +%s)" = "$epoch" ] ||
    fail "$(basename "$deb")'s changelog is not dated $epoch"
  if [ -n "$machine_rpm" ]; then
    rpm_package=$dist/snoozlet-${version}-1.$machine_rpm.rpm
    # rpm, which packed it, reads it: the program's SHA-256 as the RPM records it.
    held=$(rpm -qp --nosignature --qf '[%{FILENAMES} %{FILEDIGESTS}\n]' "$rpm_package" |
      awk '$1 == "/usr/bin/snoozlet" { print $2 }')
    [ "$held" = "$(sha256sum < "$program" | cut -d' ' -f1)" ] ||
      fail "$(basename "$rpm_package") does not hold $top/snoozlet"
    [ "$(rpm -qp --nosignature --qf '[%{FILEMTIMES}\n]%{BUILDTIME}\n' "$rpm_package" | sort -u)" = "$epoch" ] ||
      fail "$(basename "$rpm_package") holds times other than $epoch"
    [[ "$(rpm -qp --nosignature --changelog "$rpm_package" | head -1)" == "* $(TZ=UTC date -d "@$epoch" '+%a %b %d %Y') "* ]] ||
      fail "$(basename "$rpm_package")'s changelog is not dated $day: $(rpm -qp --nosignature --changelog "$rpm_package" | head -1)"
    mkdir -p "$work/rpm-$machine"
    (cd "$work/rpm-$machine" && rpm2cpio "$rpm_package" | cpio -id --quiet) ||
      fail "$(basename "$rpm_package") cannot be unpacked"
    has_license_texts "$work/rpm-$machine/usr/share/licenses/snoozlet/LICENSE" \
      "$(basename "$rpm_package")'s LICENSE" "${notices[@]}"
  fi

  check_static_program "$program" "$top/snoozlet"
  [ $? -ne 2 ] || not_run+=" $machine ($machine_qemu)"
done

# Each ZIP: SNOOZLET's license and the notices of the MinGW-w64 runtime linked in, beside the
# program.
for zip in win32 win64; do
  name=snoozlet-$version-$zip
  mkdir -p "$work/$zip"
  (cd "$work/$zip" && cmake -E tar xf "$dist/$name.zip") || fail "$name.zip cannot be unpacked"
  tr -d '\r' < "$work/$zip/$name/LICENSE.txt" > "$work/$zip.license"
  arch=i686
  [ "$zip" = win32 ] || arch=x86_64
  has_license_texts "$work/$zip.license" "$name.zip's LICENSE.txt" "$(build_of "$arch")" mingw-w64 \
    "/usr/share/doc/mingw-w64-${arch//_/-}-dev/copyright"
done

# Packing that fails on the way leaves the set as it was, not half replaced.
sums=$(cat "$dist/SHA256SUMS")
first_build=${tested_builds%%;*}
cmake -DCPACK=cpack "-DBUILDS=$first_build;$work/nowhere" -DSTAGING="$work/staging" \
  -DDIST="$dist" -DEPOCH="$epoch" -DSOURCE_ARCHIVE="$work/a/$archive" \
  -P "$source/packaging/Dist.cmake" > "$work/failing.log" 2>&1 &&
  fail "packing a build that is not there succeeded"
[ "$(cat "$dist/SHA256SUMS")" = "$sums" ] && (cd "$dist" && sha256sum --quiet -c SHA256SUMS) &&
  (cd "$dist" && ls) | diff -q "$work/expected.list" - > /dev/null ||
  fail "a failed packing changed the set"

# A folder of other files is never taken for the set's: nothing in it is touched.
mkdir -p "$work/other"
echo mine > "$work/other/file"
cmake -DCPACK=cpack "-DBUILDS=$first_build" -DSTAGING="$work/staging" \
  -DDIST="$work/other" -DEPOCH="$epoch" -DSOURCE_ARCHIVE="$work/a/$archive" \
  -P "$source/packaging/Dist.cmake" > "$work/other.log" 2>&1 &&
  fail "packing into a folder of other files succeeded"
tr -s ' \n' ' ' < "$work/other.log" | grep -q 'holds files but no release set' ||
  fail "packing into a folder of other files failed otherwise:"$'\n'"$(cat "$work/other.log")"
[ "$(ls "$work/other")" = file ] && [ "$(cat "$work/other/file")" = mine ] ||
  fail "packing into a folder of other files changed it"

[ "$failed" -eq 0 ] || exit 1
[ -z "$not_run" ] || skip "qemu's user mode is not installed (scripts/install-deps test installs it), so these tarballs' programs did not run:$not_run; all else passed"
echo "the release set is the same from its source archive and holds what it should"
