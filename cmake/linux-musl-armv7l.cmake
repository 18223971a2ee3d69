# Linux on armv7l, statically linked with musl (cmake/LinuxMachines.cmake names the packages).
#   cmake -B build/linux-armv7l -DCMAKE_TOOLCHAIN_FILE=cmake/linux-musl-armv7l.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl-common.cmake)

