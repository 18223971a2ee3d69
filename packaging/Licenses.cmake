# The licenses that go with each program: the project's own (MIT), and the notices of what is
# linked into it, as their licenses ask.
#
#   snoozlet_licenses(WINDOWS|STATIC|SYSTEM)
#
# writes into the build folder:
#   LICENSE    the texts, plain: the project's license and, for a static Linux program, musl's
#              (MIT: its notice goes with every copy), for a Windows program the MinGW-w64
#              runtime's (ZPL 2.1: its notice goes with the binary) and a word on libgcc (GPL 3
#              with the GCC Runtime Library Exception, which asks nothing of a program GCC
#              compiled); with carriage returns for Windows. A Linux program built with the
#              system's C library links nothing else in.
#   copyright  (not for Windows) the same in Debian's machine-readable format, a paragraph for
#              the musl code of a static program
# and for STATIC sets SNOOZLET_MUSL_BUILT_USING, musl's source package and version for the
# Debian package's Static-Built-Using field, as dpkg knows the musl-dev it links.
function(snoozlet_licenses kind)
  set(licenses ${PROJECT_SOURCE_DIR}/packaging/licenses)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licenses}/MIT
                                                                 ${licenses}/ZPL-2.1)
  file(READ ${licenses}/MIT mit)
  set(owner "Copyright 2026 The SNOOZLET authors")
  set(text "SNOOZLET, under the MIT License:\n\n${owner}\n\n${mit}")
  set(paragraphs "")

  if(kind STREQUAL "STATIC")
    # musl's version as dpkg knows the musl-dev linked, its notice as that package states it.
    set(package musl-dev:${snoozlet_machine_musl_dev})
    execute_process(COMMAND dpkg-query -W
                            "-f=\${source:Package}|\${source:Version}|\${source:Upstream-Version}"
                            ${package}
                    OUTPUT_VARIABLE musl RESULT_VARIABLE status ERROR_QUIET)
    set(notice_file /usr/share/doc/musl-dev/copyright)
    if(NOT status EQUAL 0 OR NOT EXISTS ${notice_file})
      message(FATAL_ERROR "dpkg knows no ${package}, or it has no ${notice_file}: the static "
                          "program's license notice is musl's, as that package states it")
    endif()
    string(REPLACE "|" ";" musl "${musl}")
    list(GET musl 0 source)
    list(GET musl 1 version)
    list(GET musl 2 upstream)
    set(SNOOZLET_MUSL_BUILT_USING "${source} (= ${version})" PARENT_SCOPE)
    # The copyright lines of its first paragraph (Files: *), which covers the library.
    file(STRINGS ${notice_file} lines)
    set(holders "")
    set(in_first FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^Files: \\*$")
        set(in_first TRUE)
      elseif(in_first AND line MATCHES "^(Copyright:)? +(.+)$")
        list(APPEND holders "${CMAKE_MATCH_2}")
      elseif(in_first AND holders)
        break()
      endif()
    endforeach()
    list(JOIN holders "\nCopyright " musl_holders)
    string(APPEND text "\nThe program snoozlet holds code of musl ${upstream}, the C library\n"
           "(https://musl.libc.org), linked statically, under the MIT License:\n\n"
           "Copyright ${musl_holders}\n\n${mit}")
    list(JOIN holders "\n           " dep5_holders)
    string(APPEND paragraphs "\nFiles: musl/*\nCopyright: ${dep5_holders}\nLicense: MIT\n"
           "Comment: musl ${upstream}, the C library, linked statically into /usr/bin/snoozlet\n"
           " (Debian's ${source} ${version}); https://musl.libc.org\n")
  elseif(kind STREQUAL "WINDOWS")
    file(READ ${licenses}/ZPL-2.1 zpl)
    string(APPEND text "\nThe program snoozlet.exe holds code of the MinGW-w64 runtime, its\n"
           "start-up code and the stubs of the system functions it calls, under the\n"
           "Zope Public License 2.1:\n\nCopyright (c) 2009-2016 the mingw-w64 project\n\n"
           "${zpl}\nIt holds two small routines of libgcc, GCC's runtime library, too, under\n"
           "the GNU General Public License version 3 with the\n"
           "GCC Runtime Library Exception, which asks nothing of a program GCC compiled.\n")
  elseif(NOT kind STREQUAL "SYSTEM")
    message(FATAL_ERROR "snoozlet_licenses: WINDOWS, STATIC or SYSTEM, not '${kind}'")
  endif()

  set(newlines UNIX)
  if(kind STREQUAL "WINDOWS")
    set(newlines CRLF)
  else()
    # Debian's format: the license text indented by a space, a blank line as " .".
    string(REGEX REPLACE "\n$" "" dep5_mit "${mit}")
    string(REPLACE "\n\n" "\n.\n" dep5_mit "${dep5_mit}")
    string(REPLACE "\n" "\n " dep5_mit "${dep5_mit}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: snoozlet
Upstream-Contact: The SNOOZLET authors <snoozlet@example.org>

Files: *
Copyright: 2026 The SNOOZLET authors
License: MIT
${paragraphs}
License: MIT
 ${dep5_mit}
" @ONLY)
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/LICENSE CONTENT "${text}" @ONLY
       NEWLINE_STYLE ${newlines})
endfunction()
