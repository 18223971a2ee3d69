# Toolchain file of the static Linux programs (the release's tarballs), for the machine given
# in SNOOZLET_MACHINE, a machine of cmake/linux-machines.txt, which describes each:
#   cmake -B build/linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl.cmake \
#         -DSNOOZLET_MACHINE=aarch64
#
# The command is compiled with the compiler's own C++ headers over musl's C headers, and linked
# by hand against musl alone: a small static, position independent program (its size is in the
# README's release table) that runs on any Linux for its machine. Nothing of libstdc++ is
# linked (the command uses none of it at run time); its headers are configured for glibc and
# test glibc's version, so musl is taken for a new glibc (musl-glibc-prereq.h). A missing
# compiler or musl stops the configuration, saying what installs them.
include(${CMAKE_CURRENT_LIST_DIR}/LinuxMachines.cmake)
if(NOT SNOOZLET_MACHINE)
  message(FATAL_ERROR "Give the machine: -DSNOOZLET_MACHINE=<one of ${SNOOZLET_LINUX_MACHINES}>")
endif()
# The checks' test projects read this file again, and need the machine too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SNOOZLET_MACHINE)
set(CMAKE_SYSTEM_PROCESSOR ${SNOOZLET_MACHINE})
set(CMAKE_SYSTEM_NAME Linux)
set(SNOOZLET_STATIC ON CACHE BOOL "Link the command statically (the portable Linux build)" FORCE)

snoozlet_linux_machine(${SNOOZLET_MACHINE})
if(snoozlet_machine_missing)
  message(FATAL_ERROR "${snoozlet_machine_missing}")
endif()
# RELRO only where the table gives the machine the mark (it says why not).
if(NOT "relro" IN_LIST snoozlet_machine_marks)
  set(SNOOZLET_RELRO OFF)
endif()
find_program(CMAKE_CXX_COMPILER NAMES ${snoozlet_gnu_triple}-g++)
set(musl_lib /usr/lib/${snoozlet_musl_triple})
set(musl_include /usr/include/${snoozlet_musl_triple})

# The compiler's C++ header folders, in its own order, then its own headers (stddef.h ...),
# then musl's in place of glibc's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -E -v /dev/null
                OUTPUT_QUIET ERROR_VARIABLE search)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCHALL "\n [^\n]*/c\\+\\+/[^\n]*" cxx_includes "${search}")
set(includes "")
foreach(folder IN LISTS cxx_includes gcc_include musl_include)
  string(STRIP "${folder}" folder)
  string(APPEND includes " -isystem ${folder}")
endforeach()
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc${includes} -include ${CMAKE_CURRENT_LIST_DIR}/musl-glibc-prereq.h")

# A static-pie link spelled out: arm's compiler driver takes -static-pie for a dynamic link,
# and musl's own start file for it (rcrt1.o) relocates the program before anything else runs.
foreach(file crtbeginS.o crtendS.o)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                  OUTPUT_VARIABLE ${file} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
string(JOIN " " CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS>"
  "-nostdlib -static-pie -Wl,-static,-pie,--no-dynamic-linker,-z,text"
  "${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${crtbeginS.o} <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
  "-L${musl_lib} -Wl,--start-group -lc -lgcc -Wl,--end-group ${crtendS.o} ${musl_lib}/crtn.o")

# Headers and libraries come from the target's tree only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${snoozlet_gnu_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
