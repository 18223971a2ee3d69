#!/usr/bin/env bash
# The install lines, run as a user pastes them, on the release set that the release test made:
# README.md's four (the Debian package, the RPM, the tarball, the ZIP), and the same lines in
# the tarballs' README and the ZIPs' README.txt, one recipe for each kind of download.
#
# The ZIP's line runs with bsdtar, the tar of Windows 10 and later, and must leave
# snoozlet.exe, and nothing else, in the folder. The Linux lines run as root in a mount
# namespace of their own, each on a system of its own: /usr, /var, /etc and /root overlaid with
# empty layers that vanish with the namespace, and an empty /usr/local, without even a bin
# folder; there the installed command must be the one the shell finds, answer /? and wait,
# and man must find its page. The tarball's line runs for each name that uname -m prints on a
# machine of cmake/linux-machines.txt (a stand-in uname says it), its program under qemu
# where the machine is not this one's; the package lines run for this machine, and for the
# others name a file of the set.
#
#   install_lines_test.sh <source dir> <release set> <project version>
#
# Ends with 77 (skipped) when bsdtar is missing, or when the Linux lines cannot run here (not
# root, or no unshare), after every other check has passed.
set -u
export LC_ALL=C
source=$1 dist=$2 version=$3
source "$source/cmake/linux-machines.sh"
source "$source/tests/support/test_lib.sh"

[ -f "$dist/SHA256SUMS" ] ||
  { echo "FAILED: no release set in $dist: release_set_is_reproducible makes it"; exit 1; }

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
command -v unshare > /dev/null || { [ "$failed" -eq 0 ] && skip "unshare is not installed"; exit 1; }

# on_own_system <uname -m or empty> <line> <expected command path>: the line in the set's
# folder, then the command the shell finds, in a mount namespace of its own. /root too is
# overlaid: Debian's rpm keeps its database there (/root/.rpmdb).
on_own_system() {
  local uname=$1 line=$2 expected=$3 layers=$scratch/layers
  mkdir -p "$layers" "$scratch/bin"
  if [ -n "$uname" ]; then
    printf '#!/bin/sh\n[ "$1" = -m ] && echo %s && exit\nexec /bin/uname "$@"\n' "$uname" \
      > "$scratch/bin/uname"
    chmod 755 "$scratch/bin/uname"
  fi
  unshare --mount --propagation private bash -c '
    set -e
    layers=$1 dist=$2 line=$3 expected=$4 fake=$5
    mount -t tmpfs tmpfs "$layers"
    for folder in usr var etc root; do
      mkdir "$layers/$folder" "$layers/$folder.work"
      mount -t overlay overlay \
        -o "lowerdir=/$folder,upperdir=$layers/$folder,workdir=$layers/$folder.work" "/$folder"
    done
    mount -t tmpfs -o mode=755 tmpfs /usr/local
    cd "$dist"
    PATH=$fake:$PATH bash -c "$line" > "$layers/install.log" 2>&1 ||
      { echo "the line ended with status $?: $(cat "$layers/install.log")"; exit 1; }
    found=$(command -v snoozlet) || { echo "no snoozlet on the PATH"; exit 1; }
    [ "$found" = "$expected" ] || { echo "the shell finds $found, not $expected"; exit 1; }
    page=$(man -w snoozlet 2>&1) || { echo "man finds no page: $page"; exit 1; }
    echo "installed $found, man finds $page"
    cp "$found" "$layers/../installed"
  ' sh "$layers" "$dist" "$line" "$expected" "${uname:+$scratch/bin}"
}

# What this machine holds of snoozlet, which the lines must leave as it is.
this_machine() {
  rpm -q snoozlet 2>&1
  dpkg-query -W snoozlet 2>&1
  ls /usr/bin/snoozlet /usr/local/bin/snoozlet 2>&1
}
before=$(this_machine)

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

[ "$(this_machine)" = "$before" ] ||
  fail "the lines changed this machine:"$'\n'"$(diff <(echo "$before") <(this_machine))"
[ "$failed" -eq 0 ] && echo "every install line works as pasted"
exit "$failed"
