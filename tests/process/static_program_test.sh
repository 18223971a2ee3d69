#!/usr/bin/env bash
# What a static Linux tarball's program is, read from its ELF headers with readelf (which
# reads any machine's): built for its machine, linked statically and position independent (no
# dynamic loader, no library), bound at start, a stack that cannot run code, the stack
# protector linked in, and the marks the machine table gives it (RELRO, the control-flow marks
# of x86) and no others, and at most 52 KiB.
#
#   static_program_test.sh <machine> <packed program> <the same before stripping>
set -u
export LC_ALL=C
machine=$1 program=$2 unstripped=$3
source "$(dirname "$0")/../../cmake/linux-machines.sh"
source "$(dirname "$0")/../support/test_lib.sh"
linux_machine "$machine" || die "cmake/linux-machines.txt has no machine $machine"
has_mark() { [[ " $machine_marks " == *" $1 "* ]]; }

header=$(readelf -h "$program") || exit 1
segments=$(readelf -lW "$program")
dynamic=$(readelf -d "$program")
notes=$(readelf -n "$program")
grep -q "Machine: *$machine_elf\$" <<< "$header" || fail "not a program for $machine: $(grep Machine: <<< "$header")"
grep -q 'Type: *DYN' <<< "$header" || fail "not position independent: $(grep Type: <<< "$header")"
grep -qE 'INTERP|NEEDED' <<< "$segments$dynamic" && fail "not static: it names a loader or a library"
grep -q 'FLAGS.*BIND_NOW' <<< "$dynamic" || fail "not bound at start (no BIND_NOW)"
grep -q 'GNU_STACK.* RW  ' <<< "$segments" || fail "the stack is executable or unmarked"
readelf -s "$unstripped" | grep -q ' __stack_chk_fail$' || fail "no stack protector"
# RELRO and the control-flow marks as the linker marks them; where the table leaves them out,
# they must be absent (it says why).
if has_mark relro; then
  grep -q GNU_RELRO <<< "$segments" || fail "no RELRO"
else
  grep -q GNU_RELRO <<< "$segments" && fail "RELRO, which the machine table leaves out for $machine"
fi
if has_mark cet; then
  grep -q 'x86 feature: IBT, SHSTK' <<< "$notes" || fail "no control-flow marks (IBT, SHSTK)"
else
  grep -q 'x86 feature:.*IBT' <<< "$notes" && fail "control-flow marks, which the machine table leaves out for $machine"
fi
size=$(stat -c %s "$program")
[ "$size" -le "$static_program_limit" ] || fail "$size bytes, more than $static_program_limit"

[ "$failed" -eq 0 ] && echo "$machine: $size bytes, static-pie, bound at start, hardened"
exit "$failed"
