# The machine table (cmake/linux-machines.txt) for shell scripts; source it.
#
#   linux_machines                 prints the machines, one a line, in the table's order
#   linux_machine <machine>        sets machine_uname, machine_compiler, machine_musl,
#                                  machine_musl_dev, machine_dpkg, machine_rpm (empty: no
#                                  RPM), machine_qemu, machine_cpus, machine_elf,
#                                  machine_marks, machine_native_on;
#                                  status 1 for a machine the table does not hold
#   linux_machine_is_native        after linux_machine: status 0 when this machine runs it
#                                  without qemu
linux_machines_table="$(dirname "${BASH_SOURCE[0]}")/linux-machines.txt"

linux_machines() {
  grep -v '^#' "$linux_machines_table" | awk -F'|' 'NF > 1 { gsub(/ /, "", $1); print $1 }'
}

linux_machine() {
  local name row field
  while IFS='|' read -r name row; do
    name=${name// /}
    [ "$name" = "$1" ] || continue
    IFS='|' read -r machine_uname machine_compiler machine_musl machine_musl_dev machine_dpkg \
      machine_rpm machine_qemu machine_cpus machine_elf machine_marks machine_native_on <<< "$row"
    for field in machine_uname machine_compiler machine_musl machine_musl_dev machine_dpkg \
                 machine_rpm machine_qemu machine_cpus machine_elf machine_marks \
                 machine_native_on; do
      # Trim the padding: the columns are aligned with spaces, the ELF names hold some.
      printf -v "$field" '%s' "$(sed 's/^ *//; s/ *$//' <<< "${!field}")"
    done
    return 0
  done < <(grep -v '^#' "$linux_machines_table")
  return 1
}

linux_machine_is_native() {
  [[ " $machine_native_on " == *" $(uname -m) "* ]]
}
