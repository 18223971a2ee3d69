# The licenses that go with each program: the project's own (LICENSE at the top of the
# sources, whose copyright line is the one place the holder is named), and the notices of what
# is linked into it, as their licenses ask.
#
#   snoozlet_licenses(WINDOWS|STATIC|SYSTEM)
#
# writes into the build folder (packaging/linked-notices.sh writes both, its header says how):
#   LICENSE    the texts, plain: the project's license and, for a static Linux program or a
#              Windows one, the notice of each paragraph of the C library's copyright file
#              (musl's, the MinGW-w64 runtime's, as Debian's package of it states them) whose
#              files are linked in, and the libgcc routines linked in; with carriage returns for
#              Windows. A Linux program built with the system's C library links nothing else in.
#   copyright  (not for Windows) the same in Debian's machine-readable format
# What is linked in comes from the program's own link map (snoozlet.map), so these two are
# written once the program is linked; SYSTEM's are written now. For STATIC it sets
# SNOOZLET_MUSL_BUILT_USING, musl's source package and version for the Debian package's
# Static-Built-Using field, as dpkg knows the musl-dev it links.
function(snoozlet_licenses kind)
  set(own ${PROJECT_SOURCE_DIR}/LICENSE)
  set(notices_script ${PROJECT_SOURCE_DIR}/packaging/linked-notices.sh)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${own} ${notices_script})
  set(write bash ${notices_script} write ${PROJECT_BINARY_DIR} ${own})
  set(program usr/${CMAKE_INSTALL_BINDIR}/snoozlet)

  if(kind STREQUAL "SYSTEM")
    execute_process(COMMAND ${write} ${program} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "packaging/linked-notices.sh could not write the license files")
    endif()
    return()
  elseif(kind STREQUAL "STATIC")
    # musl as dpkg knows the musl-dev linked, its notices as that package states them.
    set(package musl-dev:${snoozlet_machine_musl_dev})
    string(REGEX MATCH "^[^-]+" arch ${snoozlet_musl_triple})
    set(library musl:${arch})
  elseif(kind STREQUAL "WINDOWS")
    # The runtime's package: the one that holds its start file.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crt2.o
                    OUTPUT_VARIABLE start OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${start}" start)
    execute_process(COMMAND dpkg-query -S ${start} OUTPUT_VARIABLE package ERROR_QUIET)
    string(REGEX REPLACE ":.*" "" package "${package}")
    set(library mingw-w64)
    set(program snoozlet.exe)
  else()
    message(FATAL_ERROR "snoozlet_licenses: WINDOWS, STATIC or SYSTEM, not '${kind}'")
  endif()

  execute_process(COMMAND dpkg-query -W
                          "-f=\${source:Package}|\${source:Version}|\${source:Upstream-Version}"
                          ${package}
                  OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET)
  # The copyright file of that very package (of the machine's architecture), as dpkg lists it.
  execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files ERROR_QUIET)
  string(REGEX MATCH "/usr/share/doc/[^/\n]+/copyright\n" notice_file "${files}")
  string(STRIP "${notice_file}" notice_file)
  if(NOT status EQUAL 0 OR NOT package OR NOT notice_file OR NOT EXISTS "${notice_file}")
    message(FATAL_ERROR "dpkg knows no package '${package}' of the C library linked in, or it has "
                        "no ${notice_file}: the program's license notices are that library's, as "
                        "its package states them")
  endif()
  string(REPLACE "|" ";" found "${found}")
  list(GET found 0 source)
  list(GET found 1 version)
  list(GET found 2 upstream)
  if(kind STREQUAL "STATIC")
    set(SNOOZLET_MUSL_BUILT_USING "${source} (= ${version})" PARENT_SCOPE)
    set(what "musl ${upstream}, the C library (https://musl.libc.org), as Debian's ${source} ${version} builds it")
  else()
    set(what "the MinGW-w64 runtime ${upstream} (https://www.mingw-w64.org), its start-up code and the stubs of the system functions it calls, as Debian's ${source} ${version} builds it")
  endif()

  set(map ${PROJECT_BINARY_DIR}/snoozlet.map)
  target_link_options(snoozlet PRIVATE "LINKER:-Map=${map}")
  set(outputs ${PROJECT_BINARY_DIR}/LICENSE)
  set(crlf "")
  if(kind STREQUAL "WINDOWS")
    set(crlf COMMAND sed -i "s/$/\\r/" ${PROJECT_BINARY_DIR}/LICENSE
             COMMAND ${CMAKE_COMMAND} -E rm ${PROJECT_BINARY_DIR}/copyright)
  else()
    list(APPEND outputs ${PROJECT_BINARY_DIR}/copyright)
  endif()
  add_custom_command(OUTPUT ${outputs}
                     COMMAND ${write} ${program} ${map} ${library} ${notice_file} ${what} ${crlf}
                     DEPENDS snoozlet ${own} ${notices_script} ${notice_file}
                     COMMENT "Writing the notices of what is linked into the program"
                     VERBATIM)
  add_custom_target(snoozlet_licenses ALL DEPENDS ${outputs})
endfunction()
