#!/usr/bin/env bash
# The release set signed, as the release signs it when given keys (packaging/sign-release), on a
# copy of the set that release_set_is_reproducible made, with throw-away keys made here: an
# OpenPGP key without a passphrase in a GNUPGHOME of its own, and a self-signed code-signing
# certificate in a PKCS#12 file with a password. No time-stamp server can be reached (one that
# refuses at once stands for it), so the programs are signed without a time stamp.
#
# Then each signature is checked as a user checks it: gpgv on SHA256SUMS.asc and sha256sum -c;
# rpm -K on each RPM after rpm --import of the set's public key, into an rpm database of the
# test's own; osslsigncode verify on each ZIP's snoozlet.exe. One changed byte fails each check.
# The signed program with its signature removed is the unsigned one, byte for byte; everything
# else of its ZIP is as it was; it runs under Wine as the unsigned one does. The downloads the
# keys do not sign are untouched. Without keys the set is left as it is, and one line says so.
#
#   signing_test.sh <source dir> <unsigned set> <work dir> <run-under-wine>
#                   <why Wine cannot run the 32-bit program here> <... the 64-bit program>
#
# Leaves the signed set in <work dir>/set, and the certificate the Windows programs are signed
# with in <work dir>/code-signing.pem, for the test of the verify lines (install_lines_test.sh).
# Ends with 77 (skipped) when a tool is missing, or when Wine cannot run a program (all else
# passed).
set -u -o pipefail
export LC_ALL=C
source=$1 unsigned=$2 work=$3 run_under_wine=$4 wine_i686_missing=$5 wine_x86_64_missing=$6
source "$source/tests/support/test_lib.sh"

[ -f "$unsigned/SHA256SUMS" ] ||
  die "no release set in $unsigned: release_set_is_reproducible makes it"
for tool in gpg gpgv rpm rpmsign osslsigncode openssl; do need "$tool"; done

rm -rf "$work"
mkdir -p "$work"
signed=$work/set
cp -a "$unsigned" "$signed"

# Without keys: nothing changes, and one line says so.
unset SNOOZLET_SIGN_GPG_KEY SNOOZLET_SIGN_PKCS12
bash "$source/packaging/sign-release" "$signed" > "$work/unsigned.log" 2>&1 ||
  fail "sign-release without keys failed: $(cat "$work/unsigned.log")"
[ "$(wc -l < "$work/unsigned.log")" -eq 1 ] && grep -q 'not signed' "$work/unsigned.log" ||
  fail "sign-release without keys does not say in one line that the set is not signed: $(cat "$work/unsigned.log")"
diff -r "$unsigned" "$signed" > /dev/null || fail "sign-release without keys changed the set"

# The throw-away keys; the agent that gpg starts for them ends with the test.
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill gpg-agent; rm -rf "$scratch"' EXIT
gpg --batch --passphrase '' --quick-gen-key 'SNOOZLET test release <release@snoozlet.invalid>' \
  rsa3072 sign 1d > "$work/gpg.log" 2>&1 || { cat "$work/gpg.log"; die "gpg --quick-gen-key"; }
key=$(gpg --batch --with-colons --list-secret-keys 2> /dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
publisher='SNOOZLET test publisher'
certificate=$work/code-signing.pem
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/code-signing.key" -out "$certificate" \
  -days 1 -subj "/CN=$publisher" -addext 'keyUsage=critical,digitalSignature' \
  -addext 'extendedKeyUsage=codeSigning' > "$work/openssl.log" 2>&1 &&
  openssl pkcs12 -export -inkey "$work/code-signing.key" -in "$certificate" \
    -out "$work/code-signing.p12" -passout pass:throw-away >> "$work/openssl.log" 2>&1 ||
  { cat "$work/openssl.log"; die "making the code-signing certificate"; }

SNOOZLET_SIGN_GPG_KEY=$key SNOOZLET_SIGN_PKCS12=$work/code-signing.p12 \
  SNOOZLET_SIGN_PKCS12_PASSWORD=throw-away SNOOZLET_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ \
  bash "$source/packaging/sign-release" "$signed" > "$work/sign.log" 2>&1 ||
  { cat "$work/sign.log"; die "sign-release"; }
cat "$work/sign.log"
grep -q 'without a time stamp (http://127.0.0.1:9/ cannot be reached)' "$work/sign.log" ||
  fail "sign-release does not say that the programs have no time stamp"

# The set: what it was, with the signature of SHA256SUMS and the public key; the downloads that
# no key signs are the same bytes.
(cd "$unsigned" && ls; echo SHA256SUMS.asc; echo snoozlet-release-key.asc) | sort > "$work/expected.list"
(cd "$signed" && ls) | diff "$work/expected.list" - > "$work/list.diff" ||
  fail "the signed set holds other files:"$'\n'"$(cat "$work/list.diff")"
for file in "$unsigned"/*; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  case $name in
    SHA256SUMS | *.rpm | *.zip) cmp -s "$file" "$signed/$name" && fail "$name is not signed" ;;
    *) cmp -s "$file" "$signed/$name" || fail "$name changed, which no key signs" ;;
  esac
done

# Each ZIP: the entries as they were, the program signed, and given back whole when its
# signature is removed.
for zip in win32 win64; do
  name=$(cd "$unsigned" && ls -- *-$zip.zip)
  for set in unsigned signed; do
    mkdir -p "$work/$set-$zip"
    (cd "$work/$set-$zip" && cmake -E tar xf "${!set}/$name") || fail "$set $name cannot be unpacked"
    TZ=UTC cmake -E tar tvf "${!set}/$name" | awk '$NF ~ /snoozlet\.exe$/ { $5 = "" } { print }' > "$work/$set-$zip.list"
  done
  diff "$work/unsigned-$zip.list" "$work/signed-$zip.list" > "$work/$zip.diff" ||
    fail "the signed $name holds other entries:"$'\n'"$(cat "$work/$zip.diff")"
  diff -r -x snoozlet.exe "$work/unsigned-$zip" "$work/signed-$zip" > /dev/null ||
    fail "the signed $name changed more than snoozlet.exe"
  program=$(echo "$work/signed-$zip"/*/snoozlet.exe)
  osslsigncode remove-signature -in "$program" -out "$work/$zip-removed.exe" > /dev/null 2>&1 &&
    cmp -s "$work/$zip-removed.exe" "$(echo "$work/unsigned-$zip"/*/snoozlet.exe)" ||
    fail "$name's snoozlet.exe with its signature removed is not the unsigned program"
  cp "$program" "$work/$zip.exe"
done

# changed_byte <file> <copy>: the file with the byte in its middle changed.
changed_byte() {
  local at byte
  cp "$1" "$2"
  at=$(( $(stat -c %s "$1") / 2 ))
  byte=$(od -An -tu1 -j "$at" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $(( byte ^ 1 )))" | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
}

# Each check as a user runs it, on the signed file and on a copy with one byte changed.
gpg --dearmor < "$signed/snoozlet-release-key.asc" > "$work/release-key.gpg"
rpm_db=$work/rpmdb
rpm --dbpath "$rpm_db" --import "$signed/snoozlet-release-key.asc" || fail "rpm --import of the public key"
gpgv_check() { gpgv --keyring "$work/release-key.gpg" "$signed/SHA256SUMS.asc" "$1"; }
rpm_check() {
  rpm --dbpath "$rpm_db" -K "$1" 2>&1 | tee "$work/rpm.log" && grep -q ': digests signatures OK$' "$work/rpm.log"
}
authenticode_check() {
  osslsigncode verify -CAfile "$certificate" -in "$1" 2>&1 | tee "$work/verify.log" &&
    grep -qF "Subject: /CN=$publisher" "$work/verify.log"
}
checks=("gpgv_check $signed/SHA256SUMS")
for rpm_package in "$signed"/*.rpm; do checks+=("rpm_check $rpm_package"); done
for zip in win32 win64; do checks+=("authenticode_check $work/$zip.exe"); done
for check in "${checks[@]}"; do
  read -r command file <<< "$check"
  "$command" "$file" > "$work/check.log" 2>&1 ||
    fail "$command fails on $(basename "$file"): $(cat "$work/check.log")"
  changed_byte "$file" "$work/changed"
  "$command" "$work/changed" > "$work/check.log" 2>&1 &&
    fail "$command passes on $(basename "$file") with one byte changed"
done
(cd "$signed" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails on the signed set"
echo "gpgv, rpm -K and osslsigncode verify pass on the signed set and fail on one changed byte"

# The signed programs under Wine, beside the unsigned ones: the same output and status for the
# usage line and a short wait.
not_run=""
for zip in win32 win64; do
  [ "$zip" = win32 ] && missing=$wine_i686_missing || missing=$wine_x86_64_missing
  [ -z "$missing" ] || { not_run+=" $zip ($missing)"; continue; }
  for arguments in '/?' 0.2; do
    for set in unsigned signed; do
      timeout 120 "$run_under_wine" "$(echo "$work/$set-$zip"/*/snoozlet.exe)" $arguments \
        < /dev/null > "$work/$set.out" 2>&1
      echo "status $?" >> "$work/$set.out"
    done
    cmp -s "$work/unsigned.out" "$work/signed.out" ||
      fail "the signed $zip program run with $arguments under Wine differs from the unsigned:"$'\n'"$(diff "$work/unsigned.out" "$work/signed.out")"
  done
  grep -qx 'status 0' "$work/signed.out" || fail "the signed $zip program's wait under Wine: $(cat "$work/signed.out")"
done

[ "$failed" -eq 0 ] || exit 1
[ -z "$not_run" ] || skip "these signed programs did not run under Wine:$not_run; all else passed"
echo "the signed set holds what it held, signed, and its signed programs run under Wine as before"
