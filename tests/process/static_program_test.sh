#!/usr/bin/env bash
# What a static Linux tarball's program is, read from its ELF headers with readelf (which
# reads any machine's): built for its machine, linked statically and position independent (no
# dynamic loader, no library), bound at start, a stack that cannot run code, the stack
# protector linked in, RELRO where the machine has it, control-flow marks on x86, and at most
# 48 KiB.
#
#   static_program_test.sh <machine> <packed program> <the same before stripping>
set -u
export LC_ALL=C
machine=$1 program=$2 unstripped=$3

failed=0
fail() { echo "FAILED: $*"; failed=1; }

header=$(readelf -h "$program") || exit 1
segments=$(readelf -lW "$program")
dynamic=$(readelf -d "$program")
notes=$(readelf -n "$program")
case $machine in
  x86_64) elf_machine="Advanced Micro Devices X86-64" ;;
  i686) elf_machine="Intel 80386" ;;
  aarch64) elf_machine="AArch64" ;;
  armv7l) elf_machine="ARM" ;;
esac
grep -q "Machine: *$elf_machine\$" <<< "$header" || fail "not a program for $machine: $(grep Machine: <<< "$header")"
grep -q 'Type: *DYN' <<< "$header" || fail "not position independent: $(grep Type: <<< "$header")"
grep -qE 'INTERP|NEEDED' <<< "$segments$dynamic" && fail "not static: it names a loader or a library"
grep -q 'FLAGS.*BIND_NOW' <<< "$dynamic" || fail "not bound at start (no BIND_NOW)"
grep -q 'GNU_STACK.* RW  ' <<< "$segments" || fail "the stack is executable or unmarked"
readelf -s "$unstripped" | grep -q ' __stack_chk_fail$' || fail "no stack protector"
# RELRO as the linker marks it; aarch64 goes without (cmake/linux-musl-aarch64.cmake says why).
if [ "$machine" = aarch64 ]; then
  grep -q GNU_RELRO <<< "$segments" && fail "RELRO on aarch64, which pads the program by 40 kB"
else
  grep -q GNU_RELRO <<< "$segments" || fail "no RELRO"
fi
case $machine in
  x86_64 | i686) grep -q 'x86 feature: IBT, SHSTK' <<< "$notes" || fail "no control-flow marks (IBT, SHSTK)" ;;
esac
size=$(stat -c %s "$program")
[ "$size" -le 49152 ] || fail "$size bytes, more than 48 KiB"

[ "$failed" -eq 0 ] && echo "$machine: $size bytes, static-pie, bound at start, hardened"
exit "$failed"
