# The machines of the static Linux programs (the release's tarballs), read from the one table
# that describes them, cmake/linux-machines.txt. Read by the toolchain file
# (linux-musl.cmake), the release and the tests.
#
# SNOOZLET_LINUX_MACHINES: the machines, as uname -m names them, in the table's order.
#
# snoozlet_linux_machine(<machine>) sets in the caller the row's columns: snoozlet_gnu_triple
# (Debian's compiler for the machine), snoozlet_musl_triple (the folder of musl-dev for it),
# snoozlet_machine_musl_dev (the Debian architecture of that musl-dev), snoozlet_machine_dpkg,
# snoozlet_machine_rpm (empty: no RPM), snoozlet_machine_qemu, snoozlet_machine_elf,
# snoozlet_machine_marks (a list: relro, cet) and snoozlet_machine_native (true when this build
# machine runs its program without qemu); and snoozlet_machine_missing: why it cannot be built
# here, or empty.
set(snoozlet_linux_machines_table ${CMAKE_CURRENT_LIST_DIR}/linux-machines.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${snoozlet_linux_machines_table})
file(STRINGS ${snoozlet_linux_machines_table} snoozlet_linux_machine_rows REGEX "^[^#].*\\|")

# snoozlet_linux_machine_cells(<row> <out>): the row's cells, trimmed of the padding that aligns
# them; an empty cell stays a list element of its own.
function(snoozlet_linux_machine_cells row out)
  string(REPLACE "|" ";" cells "${row}")
  set(trimmed "")
  foreach(cell IN LISTS cells)
    string(STRIP "${cell}" cell)
    list(APPEND trimmed "${cell}_")
  endforeach()
  list(TRANSFORM trimmed REPLACE "_$" "")
  set(${out} "${trimmed}" PARENT_SCOPE)
endfunction()

# The heading row names the columns; each is read by its name, as a C identifier
# (musl-dev: musl_dev).
list(POP_FRONT snoozlet_linux_machine_rows snoozlet_linux_machine_heading)
snoozlet_linux_machine_cells("${snoozlet_linux_machine_heading}" snoozlet_linux_machine_columns)
list(TRANSFORM snoozlet_linux_machine_columns TOLOWER)
list(TRANSFORM snoozlet_linux_machine_columns REPLACE "[^a-z0-9]" "_")
foreach(column machine compiler musl musl_dev dpkg rpm qemu elf marks native_on)
  if(NOT column IN_LIST snoozlet_linux_machine_columns)
    message(FATAL_ERROR "cmake/linux-machines.txt has no column named ${column}")
  endif()
endforeach()
list(FIND snoozlet_linux_machine_columns machine snoozlet_linux_machine_name_column)

set(SNOOZLET_LINUX_MACHINES "")
foreach(row IN LISTS snoozlet_linux_machine_rows)
  snoozlet_linux_machine_cells("${row}" cells)
  list(GET cells ${snoozlet_linux_machine_name_column} machine)
  list(APPEND SNOOZLET_LINUX_MACHINES ${machine})
endforeach()

function(snoozlet_linux_machine machine)
  list(FIND SNOOZLET_LINUX_MACHINES "${machine}" index)
  if(index LESS 0)
    message(FATAL_ERROR "No static Linux build for the machine '${machine}': "
                        "cmake/linux-machines.txt holds ${SNOOZLET_LINUX_MACHINES}")
  endif()
  list(GET snoozlet_linux_machine_rows ${index} row)
  snoozlet_linux_machine_cells("${row}" cells)
  foreach(column IN LISTS snoozlet_linux_machine_columns)
    list(FIND snoozlet_linux_machine_columns ${column} at)
    list(GET cells ${at} value)
    set(column_${column} "${value}")
  endforeach()
  set(gnu ${column_compiler})
  set(musl ${column_musl})
  separate_arguments(marks UNIX_COMMAND "${column_marks}")
  separate_arguments(native_on UNIX_COMMAND "${column_native_on}")
  if(CMAKE_HOST_SYSTEM_PROCESSOR IN_LIST native_on)
    set(native TRUE)
  else()
    set(native FALSE)
  endif()

  find_program(compiler NAMES ${gnu}-g++ NO_CACHE)
  set(missing "")
  if(NOT compiler OR NOT EXISTS /usr/lib/${musl}/rcrt1.o)
    set(missing "the ${machine} build needs ${gnu}-g++ and musl for ${machine} "
                "(/usr/lib/${musl}/rcrt1.o), which are not installed (scripts/install-deps test "
                "installs them)")
    string(CONCAT missing ${missing})
  endif()
  set(snoozlet_gnu_triple ${gnu} PARENT_SCOPE)
  set(snoozlet_musl_triple ${musl} PARENT_SCOPE)
  set(snoozlet_machine_musl_dev ${column_musl_dev} PARENT_SCOPE)
  set(snoozlet_machine_dpkg ${column_dpkg} PARENT_SCOPE)
  set(snoozlet_machine_rpm "${column_rpm}" PARENT_SCOPE)
  set(snoozlet_machine_qemu ${column_qemu} PARENT_SCOPE)
  set(snoozlet_machine_elf "${column_elf}" PARENT_SCOPE)
  set(snoozlet_machine_marks "${marks}" PARENT_SCOPE)
  set(snoozlet_machine_native ${native} PARENT_SCOPE)
  set(snoozlet_machine_missing "${missing}" PARENT_SCOPE)
endfunction()
