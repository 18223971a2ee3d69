# Linux on x86_64, statically linked with musl (cmake/LinuxMachines.cmake names the packages).
#   cmake -B build/linux-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl-common.cmake)

