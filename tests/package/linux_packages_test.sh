#!/usr/bin/env bash
# The Debian package and the RPM of one machine's static Linux build, packed by CPack as the
# release packs them, and met as a user of that machine meets them.
#
#   linux_packages_test.sh deb <machine> <cpack> <build dir> <work dir> <version> <source dir>
#       the .deb: its name and control fields (the musl it holds named in Static-Built-Using),
#       its files, the copyright with the notices of what the program's link map shows linked
#       in, lintian (pedantic and informational tags too) finding nothing; then installed by dpkg into a scratch root that has the
#       machine's architecture, without any --force, where the program runs (under qemu's user
#       mode for another machine), man finds its page, and dpkg --purge leaves nothing behind
#   linux_packages_test.sh rpm <machine> <cpack> <build dir> <work dir> <version> <source dir>
#       the .rpm, likewise: no Group tag, the licenses marked as such, a README; rpmlint with
#       packaging/rpmlint.toml finding no error and no warning it gives no reason for; requirements
#       that RHEL 8 and 9, Fedora and openSUSE Leap all meet (no library, or no glibc symbol
#       version newer than 2.28; no rpm feature newer than RHEL 8's rpm 4.14); installed by rpm
#       into a scratch root with a database of its own, run there, and erased without a trace;
#       installed without documentation, as containers install, it keeps the licenses
#
# Ends with 77 (skipped) when a tool it needs is missing, or the table names no RPM for the
# machine.
set -u
export LC_ALL=C
kind=$1 machine=$2 cpack=$3 build=$4 work=$5 version=$6 source=$7
source "$source/cmake/linux-machines.sh"
source "$source/tests/support/test_lib.sh"

linux_machine "$machine" || die "cmake/linux-machines.txt has no machine $machine"
linux_machine_is_native || need "$machine_qemu"
rm -rf "$work"
mkdir -p "$work"

# pack <generator>: the one package CPack makes of the build, into the work folder.
pack() {
  local packages
  "$cpack" -G "$1" --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; die "cpack -G $1 ended with status $?"; }
  packages=("$work"/package/snoozlet*."${1,,}")
  [ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] ||
    die "not exactly one package in $work/package: ${packages[*]}"
  echo "${packages[0]}"
}

# check_installed <root>: the program in the scratch root runs as a script calls it (on each
# CPU the machine table names), and its manual page is where man looks.
check_installed() {
  local root=$1 program=$1/usr/bin/snoozlet page
  [ -x "$program" ] || { fail "/usr/bin/snoozlet was not installed"; return; }
  check_static_program "$program" /usr/bin/snoozlet

  # man's own search path, of this machine's man as of any distribution's, holds /usr/share/man.
  page=$root/usr/share/man/man1/snoozlet.1.gz
  [ -f "$page" ] || fail "no manual page at /usr/share/man/man1/snoozlet.1.gz"
  if command -v man > /dev/null; then
    [[ ":$(manpath -g 2> /dev/null):" == *:/usr/share/man:* ]] ||
      fail "man does not look in /usr/share/man here: $(manpath -g 2>&1)"
    [ "$(man --manpath="$root/usr/share/man" -w snoozlet 2> /dev/null)" = "$page" ] ||
      fail "man does not find the page in the scratch root: $(man --manpath="$root/usr/share/man" -w snoozlet 2>&1)"
    man -l "$page" 2>&1 > /dev/null | grep . && fail "man warns about the installed page"
  fi
  echo "installed: the manual page in /usr/share/man"
}

# snapshot <root> <database dir> <file>: what the root holds besides the package database.
snapshot() {
  (cd "$1" && find . -mindepth 1 -path "./$2" -prune -o -print | sort) > "$3"
}
# check_gone <root> <database dir>: the root holds again what it held before the install.
check_gone() {
  local left
  snapshot "$1" "$2" "$work/after"
  left=$(comm -13 "$work/before" "$work/after")
  [ -z "$left" ] || fail "removing the package left behind:"$'\n'"$left"
}

case "$kind" in
deb)
  need dpkg-deb
  deb=$(pack DEB) || { echo "$deb"; exit 1; }
  name=snoozlet_${version}-1_${machine_dpkg}.deb
  [ "$(basename "$deb")" = "$name" ] || fail "package file name $(basename "$deb"), not $name"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Architecture)" = "$machine_dpkg" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
  [ -z "$(field Depends)$(field Pre-Depends)" ] ||
    fail "the static program needs no package, yet: $(field Depends) $(field Pre-Depends)"
  musl=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "musl-dev:$machine_musl_dev")
  [ "$(field Static-Built-Using)" = "$musl" ] ||
    fail "Static-Built-Using: '$(field Static-Built-Using)', not the linked $musl"
  # The copyright: a paragraph for the program's file, as the package holds it, with the notice
  # of every paragraph of musl's copyright whose files the program's link map shows linked in.
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/snoozlet/copyright > "$work/copyright"
  program_paragraph=$(awk '/^Files: usr\/bin\/snoozlet$/ { p = 1 } p && /^$/ { exit } p' "$work/copyright")
  grep -q '^License: MIT' <<< "$program_paragraph" && grep -q 'Rich Felker' <<< "$program_paragraph" ||
    fail "the copyright has no paragraph for usr/bin/snoozlet naming musl:"$'\n'"$(cat "$work/copyright")"
  bash "$source/packaging/linked-notices.sh" check "$build/snoozlet.map" "musl:${machine_musl%%-*}" \
    /usr/share/doc/musl-dev/copyright "$work/copyright" || fail "the copyright lacks notices of what is linked in"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3 > "$work/list"
  cat > "$work/list.expected" << 'END'
-rwxr-xr-x root/root ./usr/bin/snoozlet
-rw-r--r-- root/root ./usr/share/doc/snoozlet/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/snoozlet/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/snoozlet
-rw-r--r-- root/root ./usr/share/man/man1/snoozlet.1.gz
END
  diff "$work/list.expected" "$work/list" > "$work/list.diff" ||
    fail "the package holds other files:"$'\n'"$(cat "$work/list.diff")"

  if command -v lintian > /dev/null; then
    lintian --pedantic -I --allow-root "$deb" > "$work/lintian.log" 2>&1 ||
      fail "lintian ended with status $?"
    [ ! -s "$work/lintian.log" ] || fail "lintian reports:"$'\n'"$(cat "$work/lintian.log")"
  else
    lintian_missing=1
  fi

  root=$work/root
  dpkg_scratch_root "$root"
  # A root of the machine's own architecture, as a system of that machine is: no --force of any
  # kind.
  if [ "$machine_dpkg" != "$(dpkg --print-architecture)" ]; then
    dpkg_here --add-architecture "$machine_dpkg" || fail "dpkg --add-architecture $machine_dpkg failed"
  fi
  snapshot "$root" var/lib/dpkg "$work/before"
  dpkg_here -i "$deb" > "$work/install.log" 2>&1 ||
    fail "dpkg -i failed:"$'\n'"$(cat "$work/install.log")"
  [ "$(dpkg_here -s snoozlet 2> /dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "dpkg does not report snoozlet as installed"
  check_installed "$root"
  dpkg_here --purge snoozlet > "$work/remove.log" 2>&1 ||
    fail "dpkg --purge failed:"$'\n'"$(cat "$work/remove.log")"
  check_gone "$root" var/lib/dpkg
  state=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' snoozlet 2> /dev/null)
  [ -z "$state" ] || [ "$state" = not-installed ] || fail "after dpkg --purge dpkg reports snoozlet as $state"
  [ "$failed" -eq 0 ] || exit 1
  [ -z "${lintian_missing:-}" ] || skip "lintian is not installed (scripts/install-deps test installs it); all else passed"
  echo "$name: lintian finds nothing, dpkg installs it on $machine_dpkg, it runs, dpkg removes it whole"
  ;;

rpm)
  [ -n "$machine_rpm" ] || skip "cmake/linux-machines.txt names no RPM for $machine"
  need rpmbuild
  need rpm
  package=$(pack RPM) || { echo "$package"; exit 1; }
  name=snoozlet-${version}-1.${machine_rpm}.rpm
  [ "$(basename "$package")" = "$name" ] || fail "package file name $(basename "$package"), not $name"
  query() { rpm -qp --nosignature "$@" "$package" 2> /dev/null; }
  [ "$(query --qf '%{ARCH}')" = "$machine_rpm" ] || fail "Arch: $(query --qf '%{ARCH}')"
  # rpm's own name for the machine, as dnf and zypper match it against the system's.
  grep -qE "^arch_canon:[[:space:]]+$machine_rpm:[[:space:]]+$machine_rpm[[:space:]]" /usr/lib/rpm/rpmrc ||
    fail "rpm knows no architecture $machine_rpm"
  [ "$(query --qf '%{VERSION}-%{RELEASE}')" = "${version}-1" ] ||
    fail "Version: $(query --qf '%{VERSION}-%{RELEASE}')"
  # Each file with its flags: the license a license (l), the README and the page documentation
  # (d), which an install without documentation leaves out.
  query --qf '[%{FILENAMES} %{FILEFLAGS:fflags}\n]' | sort > "$work/list"
  printf '%s\n' '/usr/bin/snoozlet ' '/usr/share/doc/snoozlet ' '/usr/share/doc/snoozlet/README d' \
    '/usr/share/licenses/snoozlet ' '/usr/share/licenses/snoozlet/LICENSE l' \
    '/usr/share/man/man1/snoozlet.1.gz d' > "$work/list.expected"
  diff "$work/list.expected" "$work/list" > "$work/list.diff" ||
    fail "the package holds other files:"$'\n'"$(cat "$work/list.diff")"
  # rpmbuild writes Unspecified for a spec file without Group.
  [ "$(query --qf '%{GROUP}')" = Unspecified ] || fail "Group: $(query --qf '%{GROUP}')"
  [[ $(query --changelog | head -1) == *" - ${version}-1" ]] ||
    fail "the changelog's newest entry is not for ${version}-1: $(query --changelog | head -1)"

  # What every maintained RPM distribution has: a library's symbols no newer than RHEL 8's
  # glibc 2.28 (none at all for the static program), rpm features no newer than its rpm 4.14.
  query --requires > "$work/requires"
  while read -r requirement; do
    case "$requirement" in
    'rpmlib('*') <= '*)
      needed=${requirement##* }
      [ "$(printf '%s\n' "$needed" 4.14.0-1 | sort -V | tail -1)" = 4.14.0-1 ] ||
        fail "needs an rpm newer than RHEL 8's: $requirement" ;;
    'libc.so.6('*)
      symbols=$(grep -oE 'GLIBC_[0-9.]+' <<< "$requirement")
      [ -z "$symbols" ] || [ "$(printf '%s\n' "${symbols#GLIBC_}" 2.28 | sort -V | tail -1)" = 2.28 ] ||
        fail "needs a glibc newer than RHEL 8's 2.28: $requirement" ;;
    *) fail "needs what not every RPM distribution has: $requirement" ;;
    esac
  done < "$work/requires"

  if command -v rpmlint > /dev/null; then
    rpmlint -c "$source/packaging/rpmlint.toml" "$package" > "$work/rpmlint.log" 2>&1
    grep -qE ' [EW]: ' "$work/rpmlint.log" &&
      fail "rpmlint reports errors or warnings:"$'\n'"$(cat "$work/rpmlint.log")"
    grep -q '^ *1 packages.* 0 errors, 0 warnings' "$work/rpmlint.log" ||
      fail "rpmlint did not check the package:"$'\n'"$(cat "$work/rpmlint.log")"
  else
    rpmlint_missing=1
  fi

  # A root with an rpm database of its own. rpm sizes up the machine it runs on, not the
  # root's, so another machine's package needs --ignorearch here; its Arch is checked above.
  root=$work/root
  mkdir -p "$root"
  rpm_here() { rpm --root="$root" --dbpath=/var/lib/rpm "$@"; }
  rpm_here --initdb || fail "rpm --initdb failed"
  # The folders every system has, as its filesystem package makes them: the package owns none.
  mkdir -p "$root/usr/bin" "$root/usr/share/doc" "$root/usr/share/licenses" "$root/usr/share/man/man1"
  snapshot "$root" var/lib/rpm "$work/before"
  arch_option=()
  linux_machine_is_native || arch_option=(--ignorearch)
  rpm_here -i --nosignature "${arch_option[@]}" "$package" > "$work/install.log" 2>&1 ||
    fail "rpm -i failed:"$'\n'"$(cat "$work/install.log")"
  [ "$(rpm_here -q --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}' snoozlet 2> /dev/null)" = "${name%.rpm}" ] ||
    fail "rpm does not report ${name%.rpm} as installed"
  rpm_here -V snoozlet > "$work/verify.log" 2>&1 || fail "rpm -V:"$'\n'"$(cat "$work/verify.log")"
  check_installed "$root"
  rpm_here -e snoozlet > "$work/remove.log" 2>&1 ||
    fail "rpm -e failed:"$'\n'"$(cat "$work/remove.log")"
  check_gone "$root" var/lib/rpm
  rpm_here -q snoozlet > /dev/null 2>&1 && fail "after rpm -e rpm reports snoozlet as installed"

  # Without documentation, as a container's dnf (tsflags=nodocs) installs: the program and its
  # licenses still, no README, no manual page.
  rpm_here -i --nosignature --excludedocs "${arch_option[@]}" "$package" > "$work/install.log" 2>&1 ||
    fail "rpm -i --excludedocs failed:"$'\n'"$(cat "$work/install.log")"
  for file in /usr/bin/snoozlet /usr/share/licenses/snoozlet/LICENSE; do
    [ -f "$root$file" ] || fail "rpm -i --excludedocs leaves out $file"
  done
  for file in /usr/share/doc/snoozlet/README /usr/share/man/man1/snoozlet.1.gz; do
    [ ! -e "$root$file" ] || fail "rpm -i --excludedocs installs $file"
  done
  rpm_here -e snoozlet > "$work/remove.log" 2>&1 || fail "rpm -e failed:"$'\n'"$(cat "$work/remove.log")"
  check_gone "$root" var/lib/rpm
  [ "$failed" -eq 0 ] || exit 1
  [ -z "${rpmlint_missing:-}" ] || skip "rpmlint is not installed (scripts/install-deps test installs it); all else passed"
  echo "$name: rpmlint finds no error, every RPM distribution has what it needs, rpm installs it, it runs, rpm erases it whole"
  ;;

*)
  echo "usage: $0 deb|rpm <machine> <cpack> <build dir> <work dir> <version> <source dir>" >&2
  exit 2
  ;;
esac
