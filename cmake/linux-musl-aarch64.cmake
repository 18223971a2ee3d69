# Linux on aarch64, statically linked with musl (cmake/LinuxMachines.cmake names the packages).
#   cmake -B build/linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-aarch64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl-common.cmake)

# No RELRO: musl's static start never makes the relocated data read-only (a dynamic loader's
# work), so the header would protect nothing, and aligning its end for 64 KiB pages costs the
# program 40 kB of padding.
set(SNOOZLET_RELRO OFF)
