# snoozlet_rpm_changelog(<changelog.Debian> <output>): the Debian changelog's entries as an
# RPM's %changelog, newest first, so that the release's history is written once:
#
#   snoozlet (1.0.0-1) unstable; urgency=medium        * Fri Dec 11 2026 Name <address> - 1.0.0-1
#     * What changed.                              ->  - What changed.
#    -- Name <address>  Fri, 11 Dec 2026 16:00:00 +0000
function(snoozlet_rpm_changelog debian output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian})
  file(STRINGS ${debian} lines)
  set(text "")
  set(items "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\)")
      set(version ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  \\* (.*)")
      string(APPEND items "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)")
      string(APPEND items "  ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
      set(who ${CMAKE_MATCH_1})
      set(day ${CMAKE_MATCH_3})
      if(day LESS 10)
        set(day "0${day}")
      endif()
      string(APPEND text "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${day} ${CMAKE_MATCH_5} ${who} - ${version}\n"
             "${items}\n")
      set(items "")
    endif()
  endforeach()
  if(text STREQUAL "")
    message(FATAL_ERROR "${debian} holds no entry that reads as a Debian changelog's")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
