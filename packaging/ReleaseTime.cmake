# The release's time, given in one place: the date of the newest entry of
# packaging/changelog.Debian (its line " -- Name <address>  Fri, 11 Dec 2026 16:00:00 +0000").
# It dates every file of every package, the RPM's build, the manual page and, being the
# changelog's, the RPM's changelog (RpmChangelog.cmake), whatever the folder, the clock or the
# time zone of the build.
#
#   snoozlet_release_time()   sets SNOOZLET_RELEASE_EPOCH (seconds since 1970) and
#                             SNOOZLET_RELEASE_DATE (YYYY-MM-DD, as the entry gives the day)
function(snoozlet_release_time)
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(index 0)
  string(CONCAT date "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) "
                "([0-9]+):([0-9]+):([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])$")
  if(NOT trailer MATCHES "${date}")
    message(FATAL_ERROR "${changelog}: the newest entry's trailer gives no date as Debian "
                        "writes it (Fri, 11 Dec 2026 16:00:00 +0000): '${trailer}'")
  endif()
  # Named before the next match clears them.
  foreach(field IN ITEMS day month_name year hour minute second sign offset_hour offset_minute)
    math(EXPR index "${index} + 1")
    set(${field} "${CMAKE_MATCH_${index}}")
  endforeach()
  # Two-digit fields read as 1xx - 100: a leading zero is no octal digit to math.
  string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
  foreach(field IN ITEMS day hour minute second offset_hour offset_minute)
    math(EXPR ${field} "1${${field}} - 100")
  endforeach()
  list(FIND months ${month_name} month)
  math(EXPR month "${month} + 1")
  math(EXPR seconds "${hour} * 3600 + ${minute} * 60 + ${second}")
  math(EXPR offset "${sign}(${offset_hour} * 3600 + ${offset_minute} * 60)")

  # Days since 1970-01-01 of a day of the Gregorian calendar (the years counted from March, so
  # that the leap day ends a year), for years after 0.
  if(month LESS_EQUAL 2)
    math(EXPR year_from_march "${year} - 1")
    math(EXPR month_from_march "${month} + 9")
  else()
    set(year_from_march ${year})
    math(EXPR month_from_march "${month} - 3")
  endif()
  math(EXPR era "${year_from_march} / 400")
  math(EXPR year_of_era "${year_from_march} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")

  set(SNOOZLET_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
  if(month LESS 10)
    set(month "0${month}")
  endif()
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(SNOOZLET_RELEASE_DATE "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()
