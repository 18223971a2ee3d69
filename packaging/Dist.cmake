# Packs the release set, the last step of the release (Release.cmake):
#
#   cmake -DCPACK=<cpack> -DBUILDS=<build folders> -DSTAGING=<folder> -DDIST=<folder>
#         -DEPOCH=<seconds since 1970> -DSOURCE_ARCHIVE=<file> [-DAS_ROOT=<fakeroot>]
#         -P Dist.cmake
#
# cpack in each build (each packs one or more packages), the source archive as it is, then
# SHA256SUMS, signed where the environment gives keys (sign-release), all in STAGING; only when all of it is there does it replace DIST, so DIST holds a
# whole set or what it held before.
#
# The one place that makes the archives reproducible: CPack dates every entry (and the .deb's
# members) by SOURCE_DATE_EPOCH, and rpmbuild the RPM's files and build time, as Packaging.cmake
# asks it; ZIP entries carry local time, so the time zone is UTC; the owners are root (fakeroot
# when not root); the modes of the packed files and their order come from the install rules,
# those of the files CPack makes itself (the .deb's members) from umask.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${STAGING})
set(set_dir ${STAGING}/set)
file(MAKE_DIRECTORY ${set_dir})

foreach(build IN LISTS BUILDS)
  get_filename_component(name ${build} NAME)
  set(out ${STAGING}/${name})
  execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh
                          ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} TZ=UTC
                          ${AS_ROOT} ${CPACK} --config ${build}/CPackConfig.cmake -B ${out}
                  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(GLOB packages LIST_DIRECTORIES false ${out}/*)
  if(NOT status EQUAL 0 OR NOT packages)
    message(FATAL_ERROR "Packing ${build} failed; ${DIST} is left as it was.\n${log}")
  endif()
  foreach(package IN LISTS packages)
    get_filename_component(package_name ${package} NAME)
    if(EXISTS ${set_dir}/${package_name})
      message(FATAL_ERROR "Two builds pack ${package_name}; ${DIST} is left as it was.")
    endif()
    file(RENAME ${package} ${set_dir}/${package_name})
  endforeach()
endforeach()

get_filename_component(source_name "${SOURCE_ARCHIVE}" NAME)
if(NOT EXISTS "${SOURCE_ARCHIVE}" OR EXISTS ${set_dir}/${source_name})
  message(FATAL_ERROR "No source archive '${SOURCE_ARCHIVE}', or a build packs one of its name; "
                      "${DIST} is left as it was.")
endif()
file(COPY ${SOURCE_ARCHIVE} DESTINATION ${set_dir})

file(GLOB names RELATIVE ${set_dir} ${set_dir}/*)
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${set_dir}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${set_dir}/SHA256SUMS "${sums}")

# Signed with the keys the environment gives, or said in one line to be unsigned.
execute_process(COMMAND ${CMAKE_COMMAND} -E env CMAKE=${CMAKE_COMMAND}
                        bash ${CMAKE_CURRENT_LIST_DIR}/sign-release ${set_dir}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Signing the set failed; ${DIST} is left as it was.")
endif()
file(READ ${set_dir}/SHA256SUMS sums)

# DIST is a user's setting: replace only an earlier release set or an empty folder, never a
# folder of other files. The set is copied beside DIST first, so that the last step is a rename
# within one folder, which cannot fail for DIST being on another file system than the build.
if(EXISTS ${DIST} AND NOT EXISTS ${DIST}/SHA256SUMS)
  file(GLOB held ${DIST}/*)
  if(held)
    message(FATAL_ERROR "${DIST} holds files but no release set (no SHA256SUMS); it is left as "
                        "it was. Choose an empty or new folder for SNOOZLET_DIST_DIR.")
  endif()
endif()
get_filename_component(dist_parent ${DIST} DIRECTORY)
get_filename_component(dist_name ${DIST} NAME)
set(beside ${dist_parent}/.${dist_name}.new)
file(REMOVE_RECURSE ${beside})
file(MAKE_DIRECTORY ${beside})
file(COPY ${set_dir}/ DESTINATION ${beside})
file(REMOVE_RECURSE ${DIST})
file(RENAME ${beside} ${DIST})
file(REMOVE_RECURSE ${STAGING})
message(STATUS "The release set in ${DIST}:\n${sums}")
