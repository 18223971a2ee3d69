# Linux on i686, statically linked with musl (cmake/LinuxMachines.cmake names the packages).
#   cmake -B build/linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl-common.cmake)

