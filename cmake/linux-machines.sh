# The machine table (cmake/linux-machines.txt) for shell scripts; source it.
#
#   linux_machines                 prints the machines, one a line, in the table's order
#   linux_machine <machine>        sets machine_<column> for each column the heading row names
#                                  but the first (machine_uname, machine_compiler,
#                                  machine_musl, machine_musl_dev, machine_dpkg, machine_rpm
#                                  (empty: no RPM), machine_qemu, machine_cpus, machine_elf,
#                                  machine_marks, machine_native_on); status 1 for a machine
#                                  the table does not hold
#   linux_machine_is_native        after linux_machine: status 0 when this machine runs it
#                                  without qemu
linux_machines_table="$(dirname "${BASH_SOURCE[0]}")/linux-machines.txt"

# The table's rows, the heading row first, each cell trimmed of the padding that aligns it
# (the ELF names hold spaces of their own), the cells separated by "|".
linux_machine_rows() {
  grep -v '^#' "$linux_machines_table" | grep '|' | sed 's/ *| */|/g; s/^ *//; s/ *$//'
}

linux_machines() {
  linux_machine_rows | tail -n +2 | cut -d'|' -f1
}

linux_machine() {
  local heading cells i
  local -a columns values
  heading=$(linux_machine_rows | head -1)
  cells=$(linux_machine_rows | tail -n +2 | grep -m1 "^$1|") || return 1
  IFS='|' read -r -a columns <<< "$heading"
  # A trailing empty cell is kept by the "|" appended.
  IFS='|' read -r -a values <<< "$cells|"
  for ((i = 1; i < ${#columns[@]}; i++)); do
    # The column's name as a shell name: "musl-dev" gives machine_musl_dev.
    printf -v "machine_${columns[i]//[^a-z0-9]/_}" '%s' "${values[i]}"
  done
}

linux_machine_is_native() {
  [[ " $machine_native_on " == *" $(uname -m) "* ]]
}
