# What the shell tests share; source it (bash). It sets failed=0 and a scratch folder that is
# removed when the test ends.
#
#   fail <text>          prints "FAILED: <text>" and marks the test failed; the test goes on
#   skip <text>          prints "skipped: <text>" and ends the test with 77 (SKIP_RETURN_CODE)
#   need <command>       skips unless the command is installed
#   usage_line           the command's usage line, without its line end
#   dpkg_scratch_root <root>   an empty dpkg database under <root>; then dpkg_here <args> runs
#                        dpkg on that root alone (--force-not-root: a developer who is not
#                        root can run it too)
#   release_epoch <source dir>, release_date <source dir>   the release's time (seconds since
#                        1970) and day (YYYY-MM-DD, as written), which the newest entry of
#                        packaging/changelog.Debian gives, as dpkg reads it (dpkg-dev)
#   dated_manual <source dir>   doc/snoozlet.1 as it is installed: dated by the release
#   check_static_program <program> <name>   after linux_machine (cmake/linux-machines.sh): the
#                        machine's static program answers /? and waits 0.3 s as a script
#                        calls it, natively or under qemu's user mode on each CPU of the
#                        table's; status 2 without running it when qemu is not installed
failed=0
fail() { echo "FAILED: $*"; failed=1; }
skip() { echo "skipped: $*"; exit 77; }
need() { command -v "$1" > /dev/null || skip "$1 is not installed (scripts/install-deps test installs it)"; }

usage_line='usage: SNOOZLET <seconds>'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg_scratch_root() {
  dpkg_root=$1
  mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" \
    "$dpkg_root/var/lib/dpkg/triggers"
  touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
}
dpkg_here() { dpkg --root="$dpkg_root" --log=/dev/null --force-not-root "$@"; }

release_epoch() { dpkg-parsechangelog -l "$1/packaging/changelog.Debian" -STimestamp; }
release_date() {
  LC_ALL=C date -d "$(dpkg-parsechangelog -l "$1/packaging/changelog.Debian" -SDate |
    cut -d' ' -f2-4)" +%F
}
dated_manual() {
  sed "s/^\.TH SNOOZLET 1 \"\" /.TH SNOOZLET 1 $(release_date "$1") /" "$1/doc/snoozlet.1"
}

# The ways this machine runs the program, one a line: an empty line for a program of its own
# machine, else qemu, once for each CPU the table names (qemu's default CPU when it names none).
static_program_runners() {
  local cpu
  if linux_machine_is_native; then
    echo
  elif ! command -v "$machine_qemu" > /dev/null; then
    return 2
  elif [ -z "$machine_cpus" ]; then
    echo "$machine_qemu"
  else
    for cpu in $machine_cpus; do echo "$machine_qemu -cpu $cpu"; done
  fi
}

check_static_program() {
  local program=$1 name=$2 runners runner status started took
  runners=$(static_program_runners) || return 2
  while IFS= read -r runner; do
    # An unquoted runner: the qemu program and its CPU option as words of their own.
    $runner "$program" '/?' < /dev/null > "$scratch/usage.out" 2>&1
    status=$?
    [ "$status" -eq 3 ] || fail "$name /?${runner:+ under $runner}: status $status, not 3"
    printf '%s\n' "$usage_line" | cmp -s - "$scratch/usage.out" ||
      fail "$name /?${runner:+ under $runner} printed: $(od -c "$scratch/usage.out" | head -3)"
    started=$(date +%s%N)
    $runner "$program" 0.3 < /dev/null > "$scratch/wait.out" 2>&1
    status=$?
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$status" -eq 0 ] && [ ! -s "$scratch/wait.out" ] ||
      fail "$name 0.3${runner:+ under $runner}: status $status, printed $(od -c "$scratch/wait.out" | head -3)"
    [ "$took" -ge 300 ] && [ "$took" -lt 5000 ] ||
      fail "$name 0.3${runner:+ under $runner} took $took ms"
    echo "$name: /? status 3, 0.3 s in $took ms${runner:+ under $runner}"
  done <<< "$runners"
}
