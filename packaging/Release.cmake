# The release set, made by the release preset (cmake --workflow --preset release): the 32- and
# 64-bit Windows ZIPs, and for each machine of cmake/linux-machines.txt a static Linux tarball,
# a Debian package and, where the table names its architecture, an RPM, all three with the one
# static program of that machine (Packaging.cmake); each from a build of these sources of its
# own; the source archive of these sources (packaging/source-archive.sh), from which the same
# set can be made again; and SHA256SUMS for them all, in SNOOZLET_DIST_DIR. This build, linked
# with this machine's glibc, packs nothing of the set.
# Included from the top level after Packaging.cmake when SNOOZLET_RELEASE is on.
#
# A missing tool stops the release here, before anything is built, naming it and what installs
# it (scripts/install-deps test).
# The release runs none of the programs it packs, so it needs no Wine (the default preset's
# tests run the Windows programs).
set(SNOOZLET_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release set goes")

function(snoozlet_release_needs variable)
  find_program(${variable} NAMES ${ARGN})
  if(NOT ${variable})
    message(FATAL_ERROR "The release needs ${ARGV1}, which is not installed "
                        "(scripts/install-deps test installs it). Install it and run the "
                        "release again.")
  endif()
endfunction()

snoozlet_release_needs(SNOOZLET_RELEASE_MINGW_I686 i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
snoozlet_release_needs(SNOOZLET_RELEASE_MINGW_X86_64 x86_64-w64-mingw32-g++-win32
                       x86_64-w64-mingw32-g++)
include(${PROJECT_SOURCE_DIR}/cmake/LinuxMachines.cmake)
foreach(machine IN LISTS SNOOZLET_LINUX_MACHINES)
  snoozlet_linux_machine(${machine})
  if(snoozlet_machine_missing)
    message(FATAL_ERROR "The release needs ${snoozlet_machine_missing}. Install them and run the "
                        "release again.")
  endif()
endforeach()
snoozlet_release_needs(SNOOZLET_RELEASE_RPMBUILD rpmbuild)
# Signing, when the environment gives keys (packaging/sign-release says which).
if(NOT "$ENV{SNOOZLET_SIGN_GPG_KEY}" STREQUAL "")
  snoozlet_release_needs(SNOOZLET_RELEASE_GPG gpg)
  snoozlet_release_needs(SNOOZLET_RELEASE_RPMSIGN rpmsign)
endif()
if(NOT "$ENV{SNOOZLET_SIGN_PKCS12}" STREQUAL "")
  snoozlet_release_needs(SNOOZLET_RELEASE_OSSLSIGNCODE osslsigncode)
endif()

# Archives record owners: root's, so packing as anyone else happens under fakeroot.
execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
set(SNOOZLET_RELEASE_AS_ROOT "")
if(NOT user STREQUAL "0")
  snoozlet_release_needs(SNOOZLET_RELEASE_FAKEROOT fakeroot)
  set(SNOOZLET_RELEASE_AS_ROOT ${SNOOZLET_RELEASE_FAKEROOT})
endif()

# Every time stamp in the set: the release's, the newest entry of packaging/changelog.Debian
# (ReleaseTime.cmake, which Packaging.cmake has read), whatever the copy of the sources, the
# clock or the environment (SOURCE_DATE_EPOCH too) says.
set(epoch ${SNOOZLET_RELEASE_EPOCH})
message(STATUS "Release ${PROJECT_VERSION} of ${SNOOZLET_RELEASE_DATE}, time stamps ${epoch} "
               "(the newest entry of packaging/changelog.Debian), into ${SNOOZLET_DIST_DIR}")

# The other builds, in folders of this one; each packs itself (Packaging.cmake).
include(ExternalProject)
set(release_builds "")
set(release_targets "")
function(snoozlet_release_build name)
  ExternalProject_Add(release_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR} ${ARGN}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(release_builds ${release_builds} ${PROJECT_BINARY_DIR}/${name} PARENT_SCOPE)
  set(release_targets ${release_targets} release_${name} PARENT_SCOPE)
endfunction()
snoozlet_release_build(windows-i686
                       -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake)
snoozlet_release_build(windows-x86_64
                       -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
foreach(machine IN LISTS SNOOZLET_LINUX_MACHINES)
  snoozlet_release_build(linux-${machine}
                         -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/linux-musl.cmake
                         -DSNOOZLET_MACHINE=${machine})
endforeach()

# The release preset builds this target; cpack, which it runs, then builds nothing again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
list(JOIN release_builds "$<SEMICOLON>" release_builds)
set(source_archive ${PROJECT_BINARY_DIR}/snoozlet-${PROJECT_VERSION}.tar.gz)
add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/source-archive.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_VERSION} ${epoch} ${source_archive}
  COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILDS=${release_builds}
          -DSTAGING=${PROJECT_BINARY_DIR}/dist-staging -DDIST=${SNOOZLET_DIST_DIR} -DEPOCH=${epoch}
          -DSOURCE_ARCHIVE=${source_archive} -DAS_ROOT=${SNOOZLET_RELEASE_AS_ROOT}
          -P ${PROJECT_SOURCE_DIR}/packaging/Dist.cmake
  COMMENT "Packing the release set into ${SNOOZLET_DIST_DIR}"
  VERBATIM)
add_dependencies(dist ${release_targets})
