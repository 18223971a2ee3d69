# How the command's own code is compiled and linked: snoozlet_build, linked to each of its
# targets. Included from the top level; the tests' own code keeps the compiler's defaults.
include(CheckCXXCompilerFlag)

add_library(snoozlet_build INTERFACE)

# The command throws no exceptions. With exception tables even a noexcept destructor refers
# to libstdc++'s personality routine; without them nothing of the C++ runtime is referenced,
# so on Linux the command is linked to the C library alone and no start loads libstdc++, libm
# and libgcc_s: about 1 MB less resident memory and 1 ms less start-up per wait (the test
# command_loads_only_the_c_library keeps it so). No path of the build machine reaches the
# program, so the same sources give the same bytes in any folder.
target_compile_options(snoozlet_build INTERFACE -fno-exceptions
                       "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

if(WIN32)
  # Small: the program's own code is a few kilobytes, and without unwind tables, RTTI and
  # unreferenced sections nothing of the C++ runtime's exception and thread support is linked
  # (some 120 kB). The compiler's runtime is linked in, so the program imports nothing but
  # system DLLs: KERNEL32, USER32 and the C runtime msvcrt. Release builds carry no symbols, and
  # no link time stamp, so that a build is the same file every time; the linker keeps ASLR and
  # DEP (and high-entropy ASLR on x86-64) on by itself.
  target_compile_options(snoozlet_build INTERFACE -Os -fno-rtti -fno-asynchronous-unwind-tables
                         -ffunction-sections -fdata-sections)
  target_link_options(snoozlet_build INTERFACE -static -Wl,--gc-sections
                      -Wl,--no-insert-timestamp $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()
