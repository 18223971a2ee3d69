#!/usr/bin/env bash
# The install lines, run as a user pastes them, on the release set that the release test made:
# README.md's four (the Debian package, the RPM, the tarball, the ZIP), and the same lines in
# the tarballs' README and the ZIPs' README.txt, one recipe for each kind of download.
#
# The ZIP's line runs with bsdtar, the tar of Windows 10 and later, and must leave
# snoozlet.exe, and nothing else, in the folder. The Linux lines run as root, each on a system
# of its own with an empty /usr/local, without even a bin folder: a mount namespace where /usr,
# /var, /etc and /root are overlaid with layers that vanish with it, or, in a chroot, the
# machine itself, undone after each line (below). There the installed command must be the one
# the shell finds, answer /? and wait, and man must find its page. The tarball's line runs for each name that uname -m prints on a
# machine of cmake/linux-machines.txt (a stand-in uname says it), its program under qemu
# where the machine is not this one's; the package lines run for this machine, and for the
# others name a file of the set.
#
# README.md's verify lines (in its Install section) run as pasted too, on the set signed with
# the signing test's throw-away keys: the gpgv line as anyone, in a GNUPGHOME of its own; the
# rpm line and the osslsigncode line (on the program that the ZIP's line takes out of the
# signed ZIP) as root, on a system of their own as the install lines are, whose certificate
# store trusts the test's certificate.
#
#   install_lines_test.sh <source dir> <release set> <project version>
#                         [<signed release set> <its code-signing certificate>]
#
# Ends with 77 (skipped) when bsdtar is missing, or when the Linux lines cannot run here (not
# root; in a chroot without SNOOZLET_TEST_SYSTEM_INSTALL=1; a snoozlet already installed
# there), or when there is no signed set for the verify lines, after every other check has
# passed.
set -u
export LC_ALL=C
source=$1 dist=$2 version=$3 signed=${4:-} certificate=${5:-}
source "$source/cmake/linux-machines.sh"
source "$source/tests/support/test_lib.sh"

[ -f "$dist/SHA256SUMS" ] ||
  die "no release set in $dist: release_set_is_reproducible makes it"

# the_line <file> <pattern>: the one line of the file that matches, without its indent.
the_line() {
  local lines
  lines=$(grep -E -- "$2" "$1" | tr -d '\r' | sed 's/^ *//')
  [ "$(grep -c . <<< "$lines")" -eq 1 ] ||
    { echo "FAILED: $(basename "$1") has not exactly one line like $2: $lines" >&2; return 1; }
  echo "$lines"
}
readme=$source/README.md
install_section=$scratch/install.md
sed -n '/^## Install/,/^## [^I]/p' "$readme" > "$install_section"
deb_line=$(the_line "$install_section" '^apt install ') || failed=1
rpm_line=$(the_line "$install_section" '^rpm -Uvh ') || failed=1
tarball_line=$(the_line "$install_section" '^d=snoozlet-') || failed=1
zip_line=$(the_line "$install_section" '^tar -xf snoozlet-') || failed=1
[ "$failed" -eq 0 ] || exit 1

# The same recipe in the downloads' own texts, with their own names.
mkdir -p "$scratch/texts"
for machine in $(linux_machines); do
  top=snoozlet-$version-linux-$machine
  tar -C "$scratch/texts" -xJf "$dist/$top.tar.xz" "$top/README" || fail "$top.tar.xz has no README"
  line=$(the_line "$scratch/texts/$top/README" '^ *d=snoozlet-') &&
    [ "$line" = "$tarball_line" ] || fail "$top/README's install line is not README.md's: $line"
done
for zip in win32 win64; do
  top=snoozlet-$version-$zip
  (cd "$scratch/texts" && cmake -E tar xf "$dist/$top.zip") || fail "$top.zip cannot be unpacked"
  line=$(the_line "$scratch/texts/$top/README.txt" '^ *tar -xf snoozlet-') &&
    [ "$line" = "${zip_line//-win64/-$zip}" ] || fail "$top/README.txt's install line is not README.md's: $line"
done

# The ZIP's line, for each ZIP, with bsdtar as tar, in a folder that holds the download alone.
need bsdtar
mkdir -p "$scratch/bsdtar"
ln -s "$(command -v bsdtar)" "$scratch/bsdtar/tar"
for zip in win32 win64; do
  line=${zip_line//-win64/-$zip}
  folder=$scratch/windows-$zip
  mkdir -p "$folder"
  cp "$dist/snoozlet-$version-$zip.zip" "$folder/"
  (cd "$folder" && PATH=$scratch/bsdtar:$PATH bash -c "$line") > "$scratch/zip.log" 2>&1 ||
    fail "'$line' with bsdtar: $(cat "$scratch/zip.log")"
  [ "$(cd "$folder" && ls)" = "snoozlet-$version-$zip.zip"$'\n'"snoozlet.exe" ] ||
    fail "'$line' leaves: $(cd "$folder" && ls | tr '\n' ' ')"
  cmp -s "$folder/snoozlet.exe" "$scratch/texts/snoozlet-$version-$zip/snoozlet.exe" ||
    fail "'$line' leaves another snoozlet.exe than the ZIP holds"
done
echo "the ZIPs' line leaves snoozlet.exe with bsdtar"

# The verify line that needs no root, in a copy of the signed set; the ZIP's line on the signed
# ZIPs, for the osslsigncode line below.
not_verified=""
if [ ! -f "$signed/SHA256SUMS.asc" ]; then
  not_verified="no signed set in '$signed' (signed_release_set_verifies makes it)"
else
  gpgv_line=$(the_line "$install_section" '^gpg --dearmor ') || failed=1
  rpm_check_line=$(the_line "$install_section" '^rpm --import ') || failed=1
  # The Windows program's, in the text: `osslsigncode verify ...`.
  authenticode_line=$(grep -o '`osslsigncode verify [^`]*`' "$install_section" | tr -d '`')
  [ "$(grep -c . <<< "$authenticode_line")" -eq 1 ] ||
    fail "README.md's Install section names not one osslsigncode verify line: $authenticode_line"
  verify=$scratch/signed
  cp -a "$signed" "$verify"
  mkdir -m 700 "$scratch/gnupg"
  (cd "$verify" && GNUPGHOME=$scratch/gnupg bash -c "$gpgv_line") > "$scratch/gpgv.log" 2>&1 &&
    [ "$(grep -c ': OK$' "$scratch/gpgv.log")" -eq "$(wc -l < "$verify/SHA256SUMS")" ] ||
    fail "'$gpgv_line' on the signed set: $(cat "$scratch/gpgv.log")"
  for zip in win32 win64; do
    mkdir -p "$scratch/signed-$zip"
    cp "$verify/snoozlet-$version-$zip.zip" "$scratch/signed-$zip/"
    (cd "$scratch/signed-$zip" && PATH=$scratch/bsdtar:$PATH bash -c "${zip_line//-win64/-$zip}") ||
      fail "'$zip_line' on the signed $zip ZIP"
  done
fi

# The package lines of the other machines name files of the set.
for machine in $(linux_machines); do
  linux_machine "$machine"
  named=("$(sed 's/^apt install \.\///; s/\$(dpkg --print-architecture)/'"$machine_dpkg"'/' <<< "$deb_line")")
  [ -z "$machine_rpm" ] ||
    named+=("$(sed 's/^rpm -Uvh //; s/\$(uname -m)/'"$machine_rpm"'/' <<< "$rpm_line")")
  for name in "${named[@]}"; do
    [ -f "$dist/$name" ] || fail "README.md's install lines name $name on $machine, which the set does not hold"
  done
done

[ "$(id -u)" -eq 0 ] || { [ "$failed" -eq 0 ] && skip "the Linux lines run as root alone, in a system of their own"; exit 1; }

# Where the Linux lines run: in a mount namespace of their own, or, where none can be made
# private (in a chroot, whose / is no mount point), on this machine itself when
# SNOOZLET_TEST_SYSTEM_INSTALL=1 says that it may be changed (CI's machine, used once), undone
# after each line. A namespace whose mounts reached the machine's would change it for good.
if unshare --mount --propagation private true 2> /dev/null; then
  where=namespace
elif [ "${SNOOZLET_TEST_SYSTEM_INSTALL:-}" = 1 ]; then
  where=machine
else
  [ "$failed" -eq 0 ] && skip "no private mount namespace can be made here (in a chroot?), and" \
    "without SNOOZLET_TEST_SYSTEM_INSTALL=1 the lines may not change this machine"
  exit 1
fi

# The line in the set's folder, then the command the shell finds, which it copies to
# $scratch/installed; with a stand-in uname when one is given.
#   sh -c "$run_line" sh <work folder> <set> <line> <expected command path> <uname folder>
run_line='
  cd "$2"
  PATH=${5:+$5:}$PATH bash -c "$3" > "$1/install.log" 2>&1 ||
    { echo "the line ended with status $?: $(cat "$1/install.log")"; exit 1; }
  found=$(command -v snoozlet) || { echo "no snoozlet on the PATH"; exit 1; }
  [ "$found" = "$4" ] || { echo "the shell finds $found, not $4"; exit 1; }
  page=$(man -w snoozlet 2>&1) || { echo "man finds no page: $page"; exit 1; }
  echo "installed $found, man finds $page"
  cp "$found" "$1/../installed"'

# In the namespace: /usr, /var, /etc and /root overlaid with layers that vanish with it (/root
# too: Debian's rpm keeps its database there, /root/.rpmdb), and an empty /usr/local.
overlays='
  mount -t tmpfs tmpfs "$1"
  for folder in usr var etc root; do
    mkdir "$1/$folder" "$1/$folder.work"
    mount -t overlay overlay \
      -o "lowerdir=/$folder,upperdir=$1/$folder,workdir=$1/$folder.work" "/$folder"
  done
  mount -t tmpfs -o mode=755 tmpfs /usr/local'

# On the machine, /usr/local is moved aside for an empty one while a line runs (outside the
# scratch folder, which goes with the test however it ends); after the line the package it
# installed is removed and /usr/local put back.
usr_local_aside=/usr/local.aside-for-snoozlet-test
undo_on_machine() {
  dpkg -s snoozlet > /dev/null 2>&1 && dpkg --purge snoozlet > /dev/null
  rpm -q snoozlet > /dev/null 2>&1 && rpm -e snoozlet > /dev/null
  rm -rf /usr/local && mv "$usr_local_aside" /usr/local
}

# on_own_system <uname -m or empty> <line> <expected command path>
on_own_system() {
  local uname=$1 line=$2 expected=$3 work=$scratch/layers status
  mkdir -p "$work" "$scratch/bin"
  if [ -n "$uname" ]; then
    printf '#!/bin/sh\n[ "$1" = -m ] && echo %s && exit\nexec /bin/uname "$@"\n' "$uname" \
      > "$scratch/bin/uname"
    chmod 755 "$scratch/bin/uname"
  fi
  set -- "$work" "$dist" "$line" "$expected" "${uname:+$scratch/bin}"
  if [ "$where" = namespace ]; then
    unshare --mount --propagation private sh -c "set -e; $overlays; $run_line" sh "$@"
    return
  fi
  mv -T /usr/local "$usr_local_aside" && mkdir -m 755 /usr/local || return 1
  sh -c "$run_line" sh "$@"
  status=$?
  undo_on_machine
  return "$status"
}

# What this machine holds of snoozlet, which the lines must leave as it is.
this_machine() {
  rpm -q snoozlet gpg-pubkey 2>&1
  dpkg-query -W snoozlet 2>&1
  ls /usr/bin/snoozlet /usr/local/bin/snoozlet 2>&1
}
before=$(this_machine)
if [ "$where" = machine ]; then
  ! dpkg -s snoozlet > /dev/null 2>&1 && ! rpm -q snoozlet > /dev/null 2>&1 &&
    [ ! -e /usr/local/bin/snoozlet ] ||
    skip "a snoozlet is already installed on this machine; it is left alone"
  [ ! -e "$usr_local_aside" ] ||
    die "$usr_local_aside is left from an earlier run: put it back as /usr/local"
fi

# The packages, on this machine.
native=""
for machine in $(linux_machines); do
  linux_machine "$machine"
  if [ "$machine_native_on" = "$(uname -m)" ]; then native=$machine; fi
done
if [ -n "$native" ]; then
  linux_machine "$native"
  lines=("$deb_line")
  [ -z "$machine_rpm" ] || lines+=("$rpm_line")
  for line in "${lines[@]}"; do
    on_own_system "" "$line" /usr/bin/snoozlet || fail "'$line' does not install snoozlet"
    [ ! -f "$scratch/installed" ] || check_static_program "$scratch/installed" "$line: snoozlet"
    rm -f "$scratch/installed"
  done
fi

# The tarball, on every machine, as each names itself.
for machine in $(linux_machines); do
  linux_machine "$machine"
  for uname in $machine_uname; do
    on_own_system "$uname" "$tarball_line" /usr/local/bin/snoozlet ||
      { fail "'$tarball_line' on $uname does not install snoozlet"; continue; }
    check_static_program "$scratch/installed" "$uname: /usr/local/bin/snoozlet"
    [ $? -ne 2 ] || fail "$machine_qemu is not installed, to run the $machine program"
    rm -f "$scratch/installed"
  done
done

# verify_as_root <folder> <line> [<certificate>]: the line run as root in the folder, on a
# system of its own, whose certificate store trusts the certificate; on the machine, the store
# and rpm's keys put back after the line.
verify_as_root() {
  local folder=$1 line=$2 trust=: keys store status key
  [ -z "${3:-}" ] || trust="cat '$3' >> /etc/ssl/certs/ca-certificates.crt"
  if [ "$where" = namespace ]; then
    mkdir -p "$scratch/layers"
    unshare --mount --propagation private \
      sh -c "set -e; $overlays; $trust; cd \"\$2\"; bash -c \"\$3\"" \
      sh "$scratch/layers" "$folder" "$line"
    return
  fi
  keys=$(rpm -q gpg-pubkey 2>&1)
  store=/etc/ssl/certs/ca-certificates.crt
  rm -f "$scratch/store"
  [ ! -e "$store" ] || cp -p "$store" "$scratch/store"
  (eval "$trust" && cd "$folder" && bash -c "$line")
  status=$?
  if [ -e "$scratch/store" ]; then cp -p "$scratch/store" "$store"; else rm -f "$store"; fi
  for key in $(rpm -q gpg-pubkey 2> /dev/null); do
    grep -qxF "$key" <<< "$keys" || rpm -e "$key"
  done
  return "$status"
}

# The verify lines that run as root: the RPM of this machine, and each signed Windows program.
if [ -z "$not_verified" ]; then
  if [ -n "$native" ] && linux_machine "$native" && [ -n "$machine_rpm" ]; then
    verify_as_root "$verify" "$rpm_check_line" > "$scratch/rpm-check.log" 2>&1 &&
      grep -q ': digests signatures OK$' "$scratch/rpm-check.log" ||
      fail "'$rpm_check_line' on the signed set: $(cat "$scratch/rpm-check.log")"
  fi
  for zip in win32 win64; do
    verify_as_root "$scratch/signed-$zip" "$authenticode_line" "$certificate" \
      > "$scratch/authenticode.log" 2>&1 &&
      grep -q '^Signature verification: ok' "$scratch/authenticode.log" ||
      fail "'$authenticode_line' on the signed $zip program: $(cat "$scratch/authenticode.log")"
  done
  [ "$failed" -eq 0 ] && echo "the verify lines pass as pasted on the set signed with the test's keys"
fi

[ "$(this_machine)" = "$before" ] ||
  fail "the lines changed this machine:"$'\n'"$(diff <(echo "$before") <(this_machine))"
[ "$failed" -eq 0 ] && echo "every install line works as pasted"
[ "$failed" -eq 0 ] && [ -n "$not_verified" ] && skip "the verify lines did not run: $not_verified; all else passed"
exit "$failed"
