# Read by cpack before each kind of package (CPACK_PROJECT_CONFIG_FILE, set in Packaging.cmake).
# Of a static Linux build, the Debian package and the RPM each pack their own install
# component, in the system's layout; the tarball packs the plain install, one flat folder. Of a
# build with the system's C library, the Debian package packs the plain install and the
# component that holds Debian's own documents (CPACK_SNOOZLET_DEB_ADDS_COMPONENT), which a plain
# install leaves out.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
if(CPACK_SNOOZLET_DEB_ADDS_COMPONENT)
  if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${build};snoozlet;Unspecified;/;${build};snoozlet;${CPACK_SNOOZLET_DEB_ADDS_COMPONENT};/")
  endif()
elseif(CPACK_GENERATOR STREQUAL "DEB" OR CPACK_GENERATOR STREQUAL "RPM")
  string(TOLOWER ${CPACK_GENERATOR} component)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build};snoozlet;${component};/")
endif()
