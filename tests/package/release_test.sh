#!/usr/bin/env bash
# The release set, made twice: packed as the release packs it from the builds that the other
# tests ran (the Windows builds and the static Linux builds, each built once), and
# made by the release preset from a copy of the sources as a user downloads them (git archive;
# a plain copy when these sources are no git work tree) in another folder, under another umask
# and time zone. The copy has no git history and no SOURCE_DATE_EPOCH, so it dates itself by
# the Debian changelog; the tested builds are packed with that date. Both sets must be the
# same bytes: what was tested is what is released, and the same sources give it in any folder.
# Then what the set holds: SHA256SUMS that sha256sum -c accepts, one package of each kind, each
# Linux tarball's files (root's, with fixed modes, dated by the changelog, the program static,
# for its machine, and running: natively or under qemu), the same program in the machine's
# Debian package and RPM, dated alike, and a failed packing that leaves the set in place. Last, the tree dates a release by its last commit when SOURCE_DATE_EPOCH is
# not set.
#
#   release_test.sh <source dir> <work dir> <project version> <cpack> <tested build dir>...
#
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
mkdir -p "$work/b/source"

command -v dpkg-parsechangelog > /dev/null ||
  skip "dpkg-parsechangelog is not installed (scripts/install-deps test installs it); the release needs it too"
epoch=$(dpkg-parsechangelog -l "$source/packaging/changelog.Debian" -STimestamp)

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

is_git_tree=0
[ "$(git -C "$source" rev-parse --show-toplevel 2> /dev/null)" = "$(cd "$source" && pwd -P)" ] &&
  is_git_tree=1
if [ "$is_git_tree" -eq 1 ]; then
  # What is committed, and the changes to tracked files not yet committed (git stash create
  # makes a commit of them and changes nothing); new files not yet added are not in it.
  tree=$(git -C "$source" stash create)
  git -C "$source" archive --format=tar "${tree:-HEAD}" | tar -C "$work/b/source" -xf -
else
  tar -C "$source" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$work/b/source" -xf -
fi
(umask 077 && unset SOURCE_DATE_EPOCH && export TZ=XYZ-14 && release b "$work/b/source") || exit $?
grep -q "time stamps $epoch (the newest entry of packaging/changelog.Debian)" "$work/b/release.log" ||
  fail "the copy is not dated by the changelog: $(grep 'time stamps' "$work/b/release.log")"

# The tested builds packed as the release packs them; an earlier set in the way is replaced
# whole, nothing of it left.
mkdir -p "$work/a/dist"
touch "$work/a/dist/SHA256SUMS" "$work/a/dist/left-from-before"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=$(command -v fakeroot) ||
  skip "fakeroot is not installed (scripts/install-deps test installs it); the release needs it too when not run as root"
cmake -DCPACK="$cpack" "-DBUILDS=$tested_builds" -DSTAGING="$work/a/staging" -DDIST="$work/a/dist" \
  -DEPOCH="$epoch" -DAS_ROOT="$as_root" -P "$source/packaging/Dist.cmake" > "$work/a/pack.log" 2>&1 ||
  { cat "$work/a/pack.log"; echo "FAILED: packing the tested builds"; exit 1; }

dist=$work/a/dist
(cd "$dist" && ls) > "$work/a.list"
(cd "$work/b/dist" && ls) > "$work/b.list"
diff "$work/a.list" "$work/b.list" > /dev/null || fail "the two sets hold other files:"$'\n'"$(diff "$work/a.list" "$work/b.list")"
while read -r name; do
  cmp -s "$dist/$name" "$work/b/dist/$name" || fail "$name differs between the two builds"
done < "$work/a.list"
[ "$failed" -eq 0 ] || [ "$is_git_tree" -eq 0 ] || [ -z "$(git -C "$source" status --porcelain --untracked-files=normal | grep '^??')" ] ||
  echo "(git archive leaves out files not yet added: $(git -C "$source" status --porcelain | grep '^??' | tr '\n' ' '))"

# Exactly the packages and their sums, the old content gone.
machines=$(linux_machines)
{
  printf '%s\n' SHA256SUMS "snoozlet-${version}-win32.zip" "snoozlet-${version}-win64.zip"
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
packages=$(( $(wc -l < "$work/expected.list") - 1 ))
[ "$(wc -l < "$dist/SHA256SUMS")" -eq "$packages" ] || fail "SHA256SUMS does not name $packages packages"

# Each tarball: one folder with the program, its manual page, the copyright and the text,
# owned by root, with the usual modes, dated by the changelog; the program static, stripped,
# for its machine, answering /? and waiting 0.3 s, under qemu's user mode (named here, no
# binfmt needed) where the machine is not this one's.
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
not_run=""
for machine in $machines; do
  top=snoozlet-${version}-linux-$machine
  tarball=$top.tar.xz
  TZ=UTC tar --full-time -tvJf "$dist/$tarball" | awk '{ print $1, $2, $4, $5, $6 }' | sort -k5 \
    > "$work/$machine.list"
  cat > "$work/$machine.expected" << END
-rw-r--r-- root/root $stamp $top/README
-rw-r--r-- root/root $stamp $top/copyright
-rwxr-xr-x root/root $stamp $top/snoozlet
-rw-r--r-- root/root $stamp $top/snoozlet.1
END
  diff "$work/$machine.expected" "$work/$machine.list" > "$work/$machine.diff" ||
    fail "$tarball holds other entries:"$'\n'"$(cat "$work/$machine.diff")"
  unpacked=$work/unpacked/$top
  mkdir -p "$work/unpacked"
  tar -C "$work/unpacked" -xJf "$dist/$tarball" || fail "$tarball cannot be unpacked"
  cmp -s "$unpacked/snoozlet.1" "$source/doc/snoozlet.1" || fail "$top/snoozlet.1 is not doc/snoozlet.1"
  cmp -s "$unpacked/copyright" "$source/packaging/copyright" ||
    fail "$top/copyright is not packaging/copyright"
  [ "$(head -1 "$unpacked/README")" = "SNOOZLET $version for Linux ($machine, statically linked)" ] ||
    fail "$top/README first line: $(head -1 "$unpacked/README")"
  program=$unpacked/snoozlet
  headers=$(readelf -h -l -d "$program") || fail "readelf cannot read $top/snoozlet"
  grep -E 'INTERP|NEEDED' <<< "$headers" && fail "$top/snoozlet is not statically linked"
  readelf -S "$program" | grep -q '\.symtab' && fail "$top/snoozlet is not stripped"
  size=$(stat -c %s "$program")
  [ "$size" -le 49152 ] || fail "$top/snoozlet has $size bytes, more than 48 KiB"

  # The machine's Debian package and RPM hold this very program, dated as the tarball is.
  linux_machine "$machine"
  deb=$dist/snoozlet_${version}-1_$machine_dpkg.deb
  mkdir -p "$work/deb-$machine"
  dpkg-deb -x "$deb" "$work/deb-$machine" && cmp -s "$program" "$work/deb-$machine/usr/bin/snoozlet" ||
    fail "$(basename "$deb") does not hold $top/snoozlet"
  TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar --full-time -tvf - | awk '{ print $4, $5 }' |
    sort -u | grep -vxF "$stamp" && fail "$(basename "$deb") holds entries not dated $stamp"
  if [ -n "$machine_rpm" ]; then
    rpm_package=$dist/snoozlet-${version}-1.$machine_rpm.rpm
    # rpm, which packed it, reads it: the program's SHA-256 as the RPM records it.
    held=$(rpm -qp --nosignature --qf '[%{FILENAMES} %{FILEDIGESTS}\n]' "$rpm_package" |
      awk '$1 == "/usr/bin/snoozlet" { print $2 }')
    [ "$held" = "$(sha256sum < "$program" | cut -d' ' -f1)" ] ||
      fail "$(basename "$rpm_package") does not hold $top/snoozlet"
    [ "$(rpm -qp --nosignature --qf '[%{FILEMTIMES}\n]%{BUILDTIME}\n' "$rpm_package" | sort -u)" = "$epoch" ] ||
      fail "$(basename "$rpm_package") holds times other than $epoch"
  fi

  run=("$program")
  linux_machine_is_native || run=("$machine_qemu" "$program")
  if [ "${#run[@]}" -gt 1 ] && ! command -v "${run[0]}" > /dev/null; then
    not_run+=" $machine (${run[0]})"
    continue
  fi
  "${run[@]}" '/?' > "$work/usage.out" < /dev/null; status=$?
  [ "$status" -eq 3 ] || fail "$top/snoozlet /?: status $status, not 3"
  printf 'usage: SNOOZLET <seconds>\n' | cmp -s - "$work/usage.out" ||
    fail "$top/snoozlet /? printed: $(od -c "$work/usage.out" | head -3)"
  started=$(date +%s%N)
  "${run[@]}" 0.3 > "$work/wait.out" < /dev/null; status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
  [ "$status" -eq 0 ] && [ ! -s "$work/wait.out" ] ||
    fail "$top/snoozlet 0.3: status $status, printed $(od -c "$work/wait.out" | head -3)"
  [ "$took" -ge 300 ] || fail "$top/snoozlet 0.3 ended after $took ms"
  echo "$top/snoozlet: $size bytes, /? status 3, 0.3 s in $took ms${run[1]:+ under ${run[0]}}"
done

# The README's Install lines, as a user of each machine pastes them, name files of the set.
install_section=$(sed -n '/^## Install/,/^## [^I]/p' "$source/README.md")
template() {  # <pattern>: the one file name of the Install section that matches it
  local names
  names=$(grep -oE -- "$1" <<< "$install_section" | sort -u)
  [ "$(grep -c . <<< "$names")" -eq 1 ] || { echo "the README's Install section names not one file like $1: $names" >&2; return 1; }
  echo "$names"
}
deb_line=$(template 'snoozlet_[^ ]+_[$][(]dpkg --print-architecture[)][.]deb') || fail "see above"
rpm_line=$(template 'snoozlet-[^ ]+[.][$][(]uname -m[)][.]rpm') || fail "see above"
tarball_line=$(template 'snoozlet-[^ ]+-linux-[$][(]uname -m[)]').tar.xz || fail "see above"
zip_line=$(template 'snoozlet-[^ ]+-win64[.]zip') || fail "see above"
for machine in $machines; do
  linux_machine "$machine"
  named=("${deb_line//\$(dpkg --print-architecture)/$machine_dpkg}" "${tarball_line//\$(uname -m)/$machine}")
  [ -z "$machine_rpm" ] || named+=("${rpm_line//\$(uname -m)/$machine}")
  for name in "${named[@]}"; do
    [ -f "$dist/$name" ] || fail "the README's Install section names $name on $machine, which the set does not hold"
  done
done
[ -f "$dist/$zip_line" ] || fail "the README's Install section names $zip_line, which the set does not hold"

# Packing that fails on the way leaves the set as it was, not half replaced.
sums=$(cat "$dist/SHA256SUMS")
cmake -DCPACK=cpack "-DBUILDS=$work/b/build;$work/nowhere" -DSTAGING="$work/staging" \
  -DDIST="$dist" -DEPOCH="$epoch" -P "$source/packaging/Dist.cmake" > "$work/failing.log" 2>&1 &&
  fail "packing a build that is not there succeeded"
[ "$(cat "$dist/SHA256SUMS")" = "$sums" ] && (cd "$dist" && sha256sum --quiet -c SHA256SUMS) &&
  (cd "$dist" && ls) | diff -q "$work/expected.list" - > /dev/null ||
  fail "a failed packing changed the set"

# A folder of other files is never taken for the set's: nothing in it is touched.
mkdir -p "$work/other"
echo mine > "$work/other/file"
cmake -DCPACK=cpack "-DBUILDS=$work/b/build" -DSTAGING="$work/staging" \
  -DDIST="$work/other" -DEPOCH="$epoch" -P "$source/packaging/Dist.cmake" > "$work/other.log" 2>&1 &&
  fail "packing into a folder of other files succeeded"
[ "$(ls "$work/other")" = file ] && [ "$(cat "$work/other/file")" = mine ] ||
  fail "packing into a folder of other files changed it"

# The tree itself, with SOURCE_DATE_EPOCH not set, dates a release by its last commit.
if [ "$is_git_tree" -eq 1 ]; then
  commit=$(git -C "$source" log -1 --format=%ct)
  (cd "$source" && unset SOURCE_DATE_EPOCH &&
    cmake --preset release -B "$work/c/build" -DSNOOZLET_DIST_DIR="$work/c/dist") > "$work/c.log" 2>&1
  grep -q "time stamps $commit (the last commit)" "$work/c.log" ||
    fail "a release of the work tree is not dated by its last commit: $(grep -i 'time stamps\|error' "$work/c.log")"
fi

[ "$failed" -eq 0 ] || exit 1
[ -z "$not_run" ] || skip "qemu's user mode is not installed (scripts/install-deps test installs it), so these tarballs' programs did not run:$not_run; all else passed"
echo "the release set is the same from both folders and holds what it should"
