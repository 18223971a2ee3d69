# Read by cpack before each kind of package of a static Linux build (CPACK_PROJECT_CONFIG_FILE,
# set in Packaging.cmake): the Debian package and the RPM each pack their own install
# component, in the system's layout; the tarball packs the plain install, one flat folder.
if(CPACK_GENERATOR STREQUAL "DEB" OR CPACK_GENERATOR STREQUAL "RPM")
  string(TOLOWER ${CPACK_GENERATOR} component)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build};snoozlet;${component};/")
endif()
