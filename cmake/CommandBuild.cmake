# How the command's own code is compiled and linked: snoozlet_build, linked to each of its
# targets. Included from the top level; the tests' own code keeps the compiler's defaults.
include(CheckCXXCompilerFlag)

add_library(snoozlet_build INTERFACE)
target_link_libraries(snoozlet_build INTERFACE snoozlet_warnings)

# The command throws no exceptions. With exception tables even a noexcept destructor refers
# to libstdc++'s personality routine; without them nothing of the C++ runtime is referenced,
# so on Linux the command is linked to the C library alone and no start loads libstdc++, libm
# and libgcc_s: about 1 MB less resident memory and 1 ms less start-up per wait (the test
# command_loads_only_the_c_library keeps it so). No path of the build machine reaches the
# program, so the same sources give the same bytes in any folder. SNOOZLET_EXCEPTIONS builds it
# as it was before, with the tables, for the benchmark's comparison.
option(SNOOZLET_EXCEPTIONS "Compile the command with exception tables (the benchmark's comparison)"
       OFF)
target_compile_options(snoozlet_build INTERFACE
                       $<IF:$<BOOL:${SNOOZLET_EXCEPTIONS}>,-fexceptions,-fno-exceptions>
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
else()
  # Hardened as Debian builds its packages (dpkg-buildflags, hardening=+all): a position
  # independent program, stack protector, checked string and memory functions (optimised
  # builds only, the C library's checks need them), stack clash probes, read-only relocations
  # bound at start. Each only where the flags the build is given (a distribution's CXXFLAGS and
  # LDFLAGS, which CMake puts first on each command line) do not choose that setting already:
  # ours come after theirs, so they add to a distribution's flags and never override them.
  function(snoozlet_harden kind given_pattern)
    if(kind STREQUAL "COMPILE")
      if(NOT "${CMAKE_CXX_FLAGS}" MATCHES "${given_pattern}")
        target_compile_options(snoozlet_build INTERFACE ${ARGN})
      endif()
    elseif(NOT "${CMAKE_EXE_LINKER_FLAGS}" MATCHES "${given_pattern}")
      target_link_options(snoozlet_build INTERFACE ${ARGN})
    endif()
  endfunction()
  snoozlet_harden(COMPILE "-f(no-)?stack-protector" -fstack-protector-strong)
  snoozlet_harden(COMPILE "-f(no-)?stack-clash-protection" -fstack-clash-protection)
  snoozlet_harden(COMPILE "_FORTIFY_SOURCE"
                  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # RELRO, unless the toolchain file turns it off for a machine (cmake/linux-machines.txt says why).
  if(DEFINED SNOOZLET_RELRO AND NOT SNOOZLET_RELRO)
    snoozlet_harden(LINK "-z,(no)?relro" -Wl,-z,norelro)
  else()
    snoozlet_harden(LINK "-z,(no)?relro" -Wl,-z,relro)
  endif()
  snoozlet_harden(LINK "-z,(now|lazy)" -Wl,-z,now)

  # Control-flow protection on x86: every function of ours starts with ENDBR and keeps to the
  # shadow stack. The linker marks a program only if every object is marked, and Debian 12's C
  # start files (crt1.o, crti.o, crtn.o) are not, so the mark is set for the whole program.
  # Their code only calls and returns, as the shadow stack wants; that their _init and _fini
  # lack ENDBR would matter only where indirect branch tracking is enforced, and Linux enforces
  # it for no user space program. Flags that choose a -fcf-protection of their own choose the
  # marks too.
  check_cxx_compiler_flag(-fcf-protection SNOOZLET_HAS_CF_PROTECTION)
  if(SNOOZLET_HAS_CF_PROTECTION AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "-fcf-protection")
    target_compile_options(snoozlet_build INTERFACE -fcf-protection)
    target_link_options(snoozlet_build INTERFACE -Wl,-z,ibt -Wl,-z,shstk)
  endif()

  # The portable Linux build links the C library in, and is position independent still, so
  # that it too is loaded at a random address. The release's tarballs are made so with musl
  # (cmake/linux-musl.cmake, which spells out the static-pie link); with the compiler's own
  # glibc it is the benchmark's comparison.
  option(SNOOZLET_STATIC "Link the command statically (the portable Linux build)" OFF)
  if(SNOOZLET_STATIC)
    target_compile_options(snoozlet_build INTERFACE -fPIE)
    target_link_options(snoozlet_build INTERFACE -static-pie)
  else()
    # CMake's own way, which compiles each part with -fPIE and links with -fPIE -pie, where the
    # compiler supports it (not every compiler makes a PIE by default).
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set_property(TARGET snoozlet_build PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()
