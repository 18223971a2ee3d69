#!/usr/bin/env bash
# The command built from the release's source archive as a distribution builds it, the way
# debhelper builds a CMake package: the flags of dpkg-buildflags with all hardening
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), CPPFLAGS merged into CFLAGS and CXXFLAGS (CMake reads
# no CPPFLAGS), LDFLAGS as CMake reads them, -DCMAKE_INSTALL_PREFIX=/usr,
# -DCMAKE_BUILD_TYPE=None, a verbose build, the system's own C library; then installed with
# DESTDIR. Only the command is built (BUILD_TESTING=OFF): a few seconds.
#
#   distribution_build_test.sh <source dir> <work dir> <version>
#
# Checks: blhc --bindnow finds nothing in the build's log; on every compile and link line the
# distribution's flags keep the last word (ours add to them, never override them); the installed
# tree holds exactly the command and its manual page (README.md: Install); the command is a
# position independent program bound at start with read-only relocations, and passes the smoke
# check of a script's calls.
# Ends with 77 (skipped) when dpkg-buildflags or blhc is missing.
set -u
export LC_ALL=C
source=$1 work=$2 version=$3
source "$source/tests/support/test_lib.sh"
need dpkg-buildflags
need dpkg-parsechangelog
need blhc
need readelf

rm -rf "$work"
mkdir -p "$work"
archive=$work/snoozlet-$version.tar.gz
bash "$source/packaging/source-archive.sh" "$source" "$version" "$(release_epoch "$source")" \
  "$archive" || die "the source archive of $source"
tar -C "$work" -xzf "$archive" || die "$archive cannot be unpacked"
tree=$work/snoozlet-$version
dest=$work/destdir
log=$work/build.log

# blhc reads a log from the line in which dpkg-buildpackage names the machine, as it starts.
(
  cd "$tree" || exit 1
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  eval "$(dpkg-buildflags --export=sh)"
  export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
  printf '%s\n' "$CXXFLAGS" > "$work/cxxflags" && printf '%s\n' "$LDFLAGS" > "$work/ldflags"
  echo "dpkg-buildpackage: info: host architecture $(dpkg --print-architecture)"
  cmake -S . -B obj -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_VERBOSE_MAKEFILE=ON -DBUILD_TESTING=OFF &&
    make -C obj -j2 &&
    make -C obj install DESTDIR="$dest"
) > "$log" 2>&1 || { cat "$log"; die "the build or install as a distribution builds"; }
echo "built and installed as debhelper builds: CXXFLAGS $(cat "$work/cxxflags"); LDFLAGS $(cat "$work/ldflags")"

blhc --bindnow "$log" > "$work/blhc.log" 2>&1 || fail "blhc --bindnow (status $?) reports:"$'\n'"$(cat "$work/blhc.log")"
[ ! -s "$work/blhc.log" ] && echo "blhc --bindnow finds nothing in the build's log"

# last_words <line> <given flags>: for each kind of setting the given flags choose, the word of
# that kind that comes last on the command line must be theirs.
last_words() {
  local line=$1 given=$2 kind word theirs ours
  for kind in '-O[0-9sgz]*' '-f(no-)?stack-protector[-a-z]*' '-[UD]_FORTIFY_SOURCE(=[0-9])?' \
              '-f(no-)?stack-clash-protection' '-fcf-protection(=[a-z]+)?' \
              '-Wl,-z,(no)?relro' '-Wl,-z,(now|lazy)' '-f(no-)?(PIE|pie|PIC|pic)'; do
    theirs=$(tr -s ' ' '\n' <<< "$given" | grep -xE -- "$kind" | tail -1)
    [ -n "$theirs" ] || continue
    ours=$(tr -s ' ' '\n' <<< "$line" | grep -xE -- "$kind" | tail -1)
    [ "$ours" = "$theirs" ] || echo "$theirs is overridden by $ours"
  done
}
compiles=0 links=0
while IFS= read -r line; do
  if [[ " $line " == *" -c "* ]]; then
    compiles=$((compiles + 1))
    overridden=$(last_words "$line" "$(cat "$work/cxxflags")")
  else
    links=$((links + 1))
    overridden=$(last_words "$line" "$(cat "$work/ldflags")")
  fi
  [ -z "$overridden" ] || fail "the build overrides the distribution's flags ($overridden): $line"
done < <(grep -E '(^|[ /])c\+\+ ' "$log" | grep -v '^-- ')
[ "$compiles" -gt 0 ] && [ "$links" -gt 0 ] ||
  fail "the log shows $compiles compile and $links link lines: the build is not verbose"
echo "$compiles compile and $links link lines keep the distribution's flags"

# What is installed: README.md says the command and its manual page.
(cd "$dest" && find . ! -type d | sort) > "$work/installed"
printf '%s\n' ./usr/bin/snoozlet ./usr/share/man/man1/snoozlet.1.gz | diff - "$work/installed" > "$work/installed.diff" ||
  fail "the install holds other files than the command and its manual page:"$'\n'"$(cat "$work/installed.diff")"

program=$dest/usr/bin/snoozlet
headers=$(readelf -h -l -d "$program" 2>&1)
grep -qE 'Type: +DYN' <<< "$headers" && grep -q 'INTERP' <<< "$headers" ||
  fail "the command is not a position independent program linked with the system's C library"
grep -q 'GNU_RELRO' <<< "$headers" || fail "the command has no read-only relocations (RELRO)"
grep -qE 'BIND_NOW|FLAGS.*NOW' <<< "$headers" || fail "the command is not bound at start (BIND_NOW)"

check_program "$program" /usr/bin/snoozlet
[ "$failed" -eq 0 ] || exit 1
echo "the source archive builds as a distribution builds it, and the command runs"
