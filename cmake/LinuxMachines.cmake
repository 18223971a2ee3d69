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

set(SNOOZLET_LINUX_MACHINES "")
foreach(row IN LISTS snoozlet_linux_machine_rows)
  string(REGEX MATCH "^[^ |]+" machine "${row}")
  list(APPEND SNOOZLET_LINUX_MACHINES ${machine})
endforeach()

function(snoozlet_linux_machine machine)
  set(found "")
  foreach(row IN LISTS snoozlet_linux_machine_rows)
    string(REPLACE "|" ";" columns "${row}")
    set(trimmed "")
    foreach(column IN LISTS columns)
      string(STRIP "${column}" column)
      # An empty column stays a list element of its own.
      list(APPEND trimmed "${column}_")
    endforeach()
    list(TRANSFORM trimmed REPLACE "_$" "")
    list(GET trimmed 0 name)
    if(name STREQUAL machine)
      set(found "${trimmed}")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "No static Linux build for the machine '${machine}': "
                        "cmake/linux-machines.txt holds ${SNOOZLET_LINUX_MACHINES}")
  endif()
  list(GET found 2 gnu)
  list(GET found 3 musl)
  list(GET found 4 musl_dev)
  list(GET found 5 dpkg)
  list(GET found 6 rpm)
  list(GET found 7 qemu)
  list(GET found 9 elf)
  list(GET found 10 marks)
  list(GET found 11 native_on)
  separate_arguments(marks UNIX_COMMAND "${marks}")
  separate_arguments(native_on UNIX_COMMAND "${native_on}")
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
  set(snoozlet_machine_musl_dev ${musl_dev} PARENT_SCOPE)
  set(snoozlet_machine_dpkg ${dpkg} PARENT_SCOPE)
  set(snoozlet_machine_rpm "${rpm}" PARENT_SCOPE)
  set(snoozlet_machine_qemu ${qemu} PARENT_SCOPE)
  set(snoozlet_machine_elf "${elf}" PARENT_SCOPE)
  set(snoozlet_machine_marks "${marks}" PARENT_SCOPE)
  set(snoozlet_machine_native ${native} PARENT_SCOPE)
  set(snoozlet_machine_missing "${missing}" PARENT_SCOPE)
endfunction()
