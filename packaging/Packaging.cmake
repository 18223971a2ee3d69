# Installing and packaging the command, included from the top level after the snoozlet target.
#
#   Linux:   cmake --install <build> --prefix <dir>     bin/snoozlet, share/man/man1/snoozlet.1.gz
#            cpack --config <build>/CPackConfig.cmake   snoozlet_<version>-1_<arch>.deb, which adds
#                                                       share/doc/snoozlet/{copyright,changelog.Debian.gz}
#   Windows: cmake --install <build> --prefix <dir>     snoozlet.exe, README.txt, LICENSE.txt
#            cpack --config <build>/CPackConfig.cmake   snoozlet-<version>-win32.zip / -win64.zip
#   Linux, SNOOZLET_MACHINE (the release's static Linux builds, cmake/linux-musl.cmake):
#            cmake --install <build> --prefix <dir>     snoozlet, snoozlet.1, LICENSE, README
#            cpack --config <build>/CPackConfig.cmake   snoozlet-<version>-linux-<machine>.tar.xz,
#                                                       snoozlet_<version>-1_<dpkg arch>.deb,
#                                                       snoozlet-<version>-1.<rpm arch>.rpm
#            (the architectures and which machines get an RPM: cmake/linux-machines.txt)
#
# Packed with SOURCE_DATE_EPOCH set, by root or under fakeroot (packaging/Dist.cmake does),
# each package is the same file from the same sources. The licenses that go with each program
# are packaging/Licenses.cmake's to gather.
include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/packaging/ReleaseTime.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/Licenses.cmake)
snoozlet_release_time()

# The manual page as it is installed: dated by the release (its source leaves the date empty).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/snoozlet.1)
file(READ ${PROJECT_SOURCE_DIR}/doc/snoozlet.1 page)
string(REPLACE "\n.TH SNOOZLET 1 \"\" " "\n.TH SNOOZLET 1 ${SNOOZLET_RELEASE_DATE} " dated
               "${page}")
if(dated STREQUAL page)
  message(FATAL_ERROR "doc/snoozlet.1 has no line '.TH SNOOZLET 1 \"\" ...' for the release's date")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/snoozlet.1 CONTENT "${dated}" @ONLY)

set(SNOOZLET_PACKAGE_MAINTAINER "The SNOOZLET authors <snoozlet@example.org>"
    CACHE STRING "Maintainer named in the packages (Name <address>)")

if(NOT WIN32)
  # Without the compilers' and C library's notes (.comment), as Debian strips every program it
  # packages.
  add_custom_command(TARGET snoozlet POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:snoozlet>
                     VERBATIM)
endif()

# The manual page and the Debian changelog compressed the way Debian wants them: best
# compression, no name or time stamp in the header, so the same text gives the same bytes.
function(snoozlet_compressed_docs)
  find_program(SNOOZLET_GZIP gzip REQUIRED)
  set(directory ${PROJECT_BINARY_DIR}/compressed)
  set(outputs "")
  foreach(source ${PROJECT_BINARY_DIR}/snoozlet.1 ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
    get_filename_component(name ${source} NAME)
    add_custom_command(
      OUTPUT ${directory}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${directory}/${name}
      COMMAND ${SNOOZLET_GZIP} -9nf ${directory}/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND outputs ${directory}/${name}.gz)
  endforeach()
  add_custom_target(snoozlet_compressed_docs ALL DEPENDS ${outputs})
endfunction()

# A system's own layout under the prefix: the command and its manual page where man looks;
# Debian's way, the copyright (packaging/Licenses.cmake) and the Debian changelog in the
# package's documentation folder; or with RPM, the RPM way: the license texts where RPM
# distributions keep them (/usr/share/licenses/snoozlet), and a README. COMPONENT names the
# component and keeps it out of a plain cmake --install; DOCS_COMPONENT does so for the Debian
# documents alone.
function(snoozlet_install_system_layout)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RPM" "COMPONENT;DOCS_COMPONENT" "")
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  set(docs_component ${component})
  if(arg_DOCS_COMPONENT)
    set(docs_component COMPONENT ${arg_DOCS_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  set(directory ${PROJECT_BINARY_DIR}/compressed)
  install(TARGETS snoozlet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${component})
  install(FILES ${directory}/snoozlet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${component})
  if(arg_RPM)
    install(FILES ${PROJECT_BINARY_DIR}/LICENSE
            DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/snoozlet ${component})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/README.rpm ${PROJECT_BINARY_DIR}/README.rpm
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/README.rpm DESTINATION ${CMAKE_INSTALL_DOCDIR}
            RENAME README ${component})
  else()
    install(FILES ${PROJECT_BINARY_DIR}/copyright ${directory}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR} ${docs_component})
  endif()
endfunction()

if(WIN32)
  # The .exe and a short text side by side, at the top of the prefix and of the ZIP; the text
  # has carriage returns, as every Windows editor expects.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(SNOOZLET_WINDOWS_TARGET "64-bit, x86-64")
  else()
    set(SNOOZLET_WINDOWS_TARGET "32-bit, i686")
  endif()
  set(SNOOZLET_ZIP_NAME snoozlet-${PROJECT_VERSION}-win32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(SNOOZLET_ZIP_NAME snoozlet-${PROJECT_VERSION}-win64)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  snoozlet_licenses(WINDOWS)

  install(TARGETS snoozlet RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
elseif(SNOOZLET_MACHINE)
  # For any Linux: one folder with the command, its manual page, the licenses and a short text.
  configure_file(${PROJECT_SOURCE_DIR}/doc/README-linux.txt ${PROJECT_BINARY_DIR}/README @ONLY)
  include(${PROJECT_SOURCE_DIR}/cmake/LinuxMachines.cmake)
  snoozlet_linux_machine(${SNOOZLET_MACHINE})
  snoozlet_licenses(STATIC)
  install(TARGETS snoozlet RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/snoozlet.1 ${PROJECT_BINARY_DIR}/LICENSE
                ${PROJECT_BINARY_DIR}/README DESTINATION .)

  # The same program in the Debian package and the RPM of its machine, each in the system's
  # own layout (packaging/PackageLayouts.cmake picks the component of each). The RPM goes
  # without the Debian changelog; the Debian package carries lintian's override of the static
  # program, which gives the reason.
  snoozlet_compressed_docs()
  snoozlet_install_system_layout(COMPONENT deb)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME snoozlet
          COMPONENT deb EXCLUDE_FROM_ALL)
  snoozlet_install_system_layout(COMPONENT rpm RPM)
else()
  # What any distribution installs from the sources: the command and its manual page. The
  # Debian package that cpack packs of this build adds Debian's copyright and changelog (the
  # component deb, packaging/PackageLayouts.cmake); a distribution writes its own.
  snoozlet_licenses(SYSTEM)
  snoozlet_compressed_docs()
  snoozlet_install_system_layout(DOCS_COMPONENT deb)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/PackageLayouts.cmake)
  set(CPACK_SNOOZLET_DEB_ADDS_COMPONENT deb)
endif()

# What every package says of itself.
set(snoozlet_deb_fields "")
set(CPACK_PACKAGE_NAME snoozlet)
set(CPACK_PACKAGE_VENDOR "The SNOOZLET authors")
set(CPACK_PACKAGE_CONTACT "${SNOOZLET_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description in lines of at most 80 columns, as Debian's control files want it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "snoozlet waits the number of seconds given as its argument and ends with"
  "status 0, or ends early with status 1 when a key is pressed at the terminal."
  "The keys are read from the controlling terminal, never from standard input,"
  "so it works the same in shell scripts whose input is redirected. Without an"
  "argument it prints its usage line and ends with status 2, with /? status 3.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(SNOOZLET_MACHINE)
  set(CPACK_GENERATOR TXZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  # The program needs no library: the packages depend on nothing. The Debian package names the
  # musl it holds (Static-Built-Using, dpkg's field for a library linked statically); CPack
  # writes no field of one's own choosing, so it follows the Section on a line of its own.
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${snoozlet_machine_dpkg})
  set(snoozlet_deb_fields "\nStatic-Built-Using: ${SNOOZLET_MUSL_BUILT_USING}")
  if(snoozlet_machine_rpm)
    # rpmbuild packs the RPM; without it the build packs the tarball and the Debian package,
    # and the RPM tests say why they skip (the release stops for it, Release.cmake).
    find_program(SNOOZLET_RPMBUILD rpmbuild)
    if(SNOOZLET_RPMBUILD)
      list(APPEND CPACK_GENERATOR RPM)
    else()
      message(STATUS "rpmbuild not found (scripts/install-deps test installs it): no RPM")
    endif()
  endif()
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${snoozlet_machine_rpm})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/PackageLayouts.cmake)
else()
  set(CPACK_GENERATOR DEB)
  # The libraries the command links, with the versions its symbols need, as dpkg-shlibdeps
  # finds them. CPack also needs `file` to find the binaries to hand it, and
  # fails the package without it; so both or neither. The command links the C library alone,
  # so without them the package depends on libc6 unversioned (the package test checks the
  # Depends line against what the command links either way).
  find_program(SNOOZLET_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(SNOOZLET_FILE file)
  if(SNOOZLET_DPKG_SHLIBDEPS AND SNOOZLET_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(STATUS "dpkg-shlibdeps or file not found (scripts/install-deps test installs them): "
                   "the Debian package depends on libc6 without a version")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
  endif()
endif()

if(NOT WIN32)
  set(CPACK_DEBIAN_PACKAGE_NAME snoozlet)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SNOOZLET_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils${snoozlet_deb_fields}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  set(CPACK_RPM_PACKAGE_NAME snoozlet)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  # CPack's own spec file, less the Group tag that RPM no longer uses; the license file marked
  # as one, so that an install without documentation (--excludedocs, tsflags=nodocs) keeps it.
  set(CPACK_RPM_USER_BINARY_SPECFILE ${PROJECT_SOURCE_DIR}/packaging/snoozlet.spec.in)
  set(CPACK_RPM_USER_FILELIST "%license /usr/${CMAKE_INSTALL_DATADIR}/licenses/snoozlet/LICENSE")
  # RPM's summaries start with a capital, Debian's synopses need not.
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
  string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  # The folders of the manual pages are the system's, not the package's.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/${CMAKE_INSTALL_MANDIR}
      /usr/${CMAKE_INSTALL_MANDIR}/man1 /usr/${CMAKE_INSTALL_DATADIR}/licenses)
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # The one changelog, packaging/changelog.Debian, in the RPM's words.
  include(${PROJECT_SOURCE_DIR}/packaging/RpmChangelog.cmake)
  snoozlet_rpm_changelog(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
                         ${PROJECT_BINARY_DIR}/changelog.rpm)
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/changelog.rpm)
  # The same bytes from the same sources: no build machine's name, every time stamp the
  # release's (SOURCE_DATE_EPOCH), and none of the debug-information subpackage's links. The
  # static program has a GNU hash table for its own relocation, which rpm takes for a need of
  # the dynamic loader's (rtld(GNU_HASH)); it needs no loader at all.
  string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${SNOOZLET_PACKAGE_MAINTAINER}"
    "%global __requires_exclude ^rtld[(]GNU_HASH[)]$"
    "%define _buildhost reproducible"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define _build_id_links none")
endif()

include(CPack)
