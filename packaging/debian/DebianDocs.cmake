# The files a Debian package keeps in /usr/share/doc/PACKAGE, made from the
# project's own LICENSE and CHANGELOG.md.

# Writes `out` as a machine-readable copyright file for the license in
# `license`: an MIT license with one line "Copyright (c) YEAR HOLDER".
function(debian_copyright license out)
  file(STRINGS "${license}" notice REGEX "^Copyright \\(c\\) ")
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${notice}")
  file(READ "${license}" text)
  string(FIND "${text}" "Permission" start)
  string(SUBSTRING "${text}" ${start} -1 text)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  file(WRITE "${out}"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    " ${text}\n")
endfunction()

# The seconds from 1970-01-01 to the start of a date, in UTC.
function(epoch_of year month day out)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  # Days since 0000-03-01, counting years from March, less those to 1970.
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The day of the week of a date, as Debian's changelog writes it.
function(debian_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m "${month} - 1")
  list(GET offsets ${m} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR dow
    "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${dow} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# If `line` heads a release in CHANGELOG.md, "## VERSION (YYYY-MM-DD)",
# sets heading_version, heading_year, heading_month and heading_day (as
# numbers), heading_dd (the day's two digits), heading_weekday and
# heading_month_name (Mon, Jan) in the caller; else unsets
# heading_version.
function(changelog_heading line)
  if(NOT line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    unset(heading_version PARENT_SCOPE)
    return()
  endif()
  set(year ${CMAKE_MATCH_2})
  math(EXPR month "${CMAKE_MATCH_3}")
  math(EXPR day "${CMAKE_MATCH_4}")
  debian_weekday(${year} ${month} ${day} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR m "${month} - 1")
  list(GET months ${m} month_name)
  set(heading_version ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(heading_dd ${CMAKE_MATCH_4} PARENT_SCOPE)
  set(heading_year ${year} PARENT_SCOPE)
  set(heading_month ${month} PARENT_SCOPE)
  set(heading_day ${day} PARENT_SCOPE)
  set(heading_weekday ${weekday} PARENT_SCOPE)
  set(heading_month_name ${month_name} PARENT_SCOPE)
endfunction()

# Writes `out` in Debian's changelog format from `changelog`, a Markdown
# file whose releases are headed "## VERSION (YYYY-MM-DD)" and listed as
# "- " items, continued on lines indented by two blanks, newest first; the
# newest must be the project's version. `maintainer` signs each entry.
# The start of the newest entry's day, in seconds since 1970, is stored in
# the variable named `epoch_var`.
function(debian_changelog changelog maintainer out epoch_var)
  file(STRINGS "${changelog}" lines)
  set(text "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    changelog_heading("${line}")
    if(DEFINED heading_version)
      if(NOT newest)
        set(newest ${heading_version})
        epoch_of(${heading_year} ${heading_month} ${heading_day} epoch)
      endif()
      string(APPEND text "${trailer}"
        "${PROJECT_NAME} (${heading_version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${heading_weekday}, ${heading_dd} ${heading_month_name} ${heading_year} 00:00:00 +0000\n\n")
    elseif(trailer AND line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(trailer AND line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}: the newest release is '${newest}', "
      "not ${PROJECT_VERSION}; add an entry headed ## VERSION (YYYY-MM-DD)")
  endif()
  string(REGEX REPLACE "\n+$" "\n" trailer "${trailer}")
  file(WRITE "${out}" "${text}${trailer}")
  set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()
