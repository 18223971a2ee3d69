# The machines of the static Linux builds (the release's tarballs), named as uname -m names
# them, and what builds each on Debian. Read by the toolchain files (linux-musl-common.cmake),
# the release and the tests.
set(SNOOZLET_LINUX_MACHINES x86_64 i686 aarch64 armv7l)

# snoozlet_linux_machine(<machine>) sets in the caller: snoozlet_gnu_triple (Debian's compiler
# for the machine), snoozlet_musl_triple (the folder of Debian's musl-dev for it), and
# snoozlet_machine_missing: why it cannot be built here (naming the packages), or empty. musl
# for another machine than the build's own needs its architecture added to dpkg first
# (dpkg --add-architecture arm64, armhf or i386).
function(snoozlet_linux_machine machine)
  if(machine STREQUAL "x86_64")
    set(gnu x86_64-linux-gnu)
    set(musl x86_64-linux-musl)
    set(packages "g++ musl-dev")
  elseif(machine STREQUAL "i686")
    set(gnu i686-linux-gnu)
    set(musl i386-linux-musl)
    set(packages "g++-i686-linux-gnu musl-dev:i386")
  elseif(machine STREQUAL "aarch64")
    set(gnu aarch64-linux-gnu)
    set(musl aarch64-linux-musl)
    set(packages "g++-aarch64-linux-gnu musl-dev:arm64")
  elseif(machine STREQUAL "armv7l")
    set(gnu arm-linux-gnueabihf)
    set(musl arm-linux-musleabihf)
    set(packages "g++-arm-linux-gnueabihf musl-dev:armhf")
  else()
    message(FATAL_ERROR "No static Linux build for the machine ${machine}")
  endif()
  find_program(compiler NAMES ${gnu}-g++ NO_CACHE)
  set(missing "")
  if(NOT compiler OR NOT EXISTS /usr/lib/${musl}/rcrt1.o)
    set(missing "the ${machine} build needs ${gnu}-g++ and musl for ${machine} "
                "(/usr/lib/${musl}/rcrt1.o), which are not installed (Debian: ${packages})")
    string(CONCAT missing ${missing})
  endif()
  set(snoozlet_gnu_triple ${gnu} PARENT_SCOPE)
  set(snoozlet_musl_triple ${musl} PARENT_SCOPE)
  set(snoozlet_machine_missing "${missing}" PARENT_SCOPE)
endfunction()
