# What the shell tests share; source it (bash). It sets failed=0 and a scratch folder that is
# removed when the test ends.
#
#   fail <text>          prints "FAILED: <text>" and marks the test failed; the test goes on
#   die <text>           prints "FAILED: <text>" on standard error and ends the test (or the
#                        command substitution it runs in) with status 1
#   skip <text>          prints "skipped: <text>" and ends the test with 77 (SKIP_RETURN_CODE)
#   need <command>       skips unless the command is installed
#   usage_line           the command's usage line, without its line end
#   static_program_limit the most bytes a static Linux program may take
#   dpkg_scratch_root <root>   an empty dpkg database under <root>; then dpkg_here <args> runs
#                        dpkg on that root alone (--force-not-root: a developer who is not
#                        root can run it too)
#   release_epoch <source dir>, release_date <source dir>   the release's time (seconds since
#                        1970) and day (YYYY-MM-DD, as written), which the newest entry of
#                        packaging/changelog.Debian gives, as dpkg reads it (dpkg-dev)
#   dated_manual <source dir>   doc/snoozlet.1 as it is installed: dated by the release
#   check_program <program> <name> [<runner>...]   the program as a script calls it, with no
#                        controlling terminal: without an argument and with /? it prints the
#                        usage line (status 2 and 3), 0.3 ends by time (status 0, nothing
#                        printed), +INF at once (0); run by the runner (qemu and its options)
#                        when one is given
#   check_static_program <program> <name>   after linux_machine (cmake/linux-machines.sh):
#                        check_program on each way this machine runs the machine's static
#                        program, natively or under qemu's user mode on each CPU of the
#                        table's; status 2 without running it when qemu is not installed
failed=0
fail() { echo "FAILED: $*"; failed=1; }
die() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }
need() { command -v "$1" > /dev/null || skip "$1 is not installed (scripts/install-deps test installs it)"; }

usage_line='usage: SNOOZLET <seconds>'
# The most a static Linux program may take, stripped as packed: 52 KiB (i686's is the largest).
static_program_limit=53248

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

check_program() {
  local program=$1 name=$2 status started took
  shift 2
  local -a runner=("$@")
  [ -x "$program" ] || { fail "$name: $program is not an executable file"; return; }
  printf '%s\n' "$usage_line" > "$scratch/usage.expected"
  # run_it <argument...>: the program's status; what it printed is in $scratch/out.
  run_it() { setsid -w "${runner[@]}" "$program" "$@" < /dev/null > "$scratch/out" 2>&1; }

  run_it
  status=$?
  [ "$status" -eq 2 ] || fail "$name without an argument: status $status, not 2"
  cmp -s "$scratch/out" "$scratch/usage.expected" ||
    fail "$name without an argument printed: $(od -c "$scratch/out" | head -3)"
  run_it '/?'
  status=$?
  [ "$status" -eq 3 ] || fail "$name /?: status $status, not 3"
  cmp -s "$scratch/out" "$scratch/usage.expected" ||
    fail "$name /? printed: $(od -c "$scratch/out" | head -3)"

  started=$(date +%s%N)
  run_it 0.3
  status=$?
  took=$(( ($(date +%s%N) - started) / 1000000 ))
  [ "$status" -eq 0 ] && [ ! -s "$scratch/out" ] ||
    fail "$name 0.3: status $status, printed $(od -c "$scratch/out" | head -3)"
  # Generous: under qemu a program starts slowly.
  [ "$took" -ge 300 ] && [ "$took" -lt 5000 ] || fail "$name 0.3 took $took ms"
  run_it +INF
  status=$?
  [ "$status" -eq 0 ] || fail "$name +INF: status $status, not 0"
  echo "$name: the usage line with status 2 and 3, 0.3 s in $took ms, +INF at once"
}

check_static_program() {
  local program=$1 name=$2 runners runner
  runners=$(static_program_runners) || return 2
  while IFS= read -r runner; do
    # An unquoted runner: the qemu program and its CPU option as words of their own.
    check_program "$program" "$name${runner:+ under $runner}" $runner
  done <<< "$runners"
}
