# Shared part of the MinGW-w64 toolchain files: the including file sets SNOOZLET_MINGW_TRIPLE
# (i686-w64-mingw32 or x86_64-w64-mingw32) and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

include(${CMAKE_CURRENT_LIST_DIR}/MingwCompilers.cmake)
snoozlet_mingw_compiler_names(cxx_names ${SNOOZLET_MINGW_TRIPLE} g++)
snoozlet_mingw_compiler_names(c_names ${SNOOZLET_MINGW_TRIPLE} gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${cxx_names} REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${c_names})
find_program(CMAKE_RC_COMPILER NAMES ${SNOOZLET_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's tree only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SNOOZLET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
