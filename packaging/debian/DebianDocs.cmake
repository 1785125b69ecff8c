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

# Writes `out` in Debian's changelog format from `changelog`, a Markdown
# file whose releases are headed "## VERSION (YYYY-MM-DD)" and listed as
# "- " items, continued on lines indented by two blanks, newest first; the
# newest must be the project's version. `maintainer` signs each entry.
# The start of the newest entry's day, in seconds since 1970, is stored in
# the variable named `epoch_var`.
function(debian_changelog changelog maintainer out epoch_var)
  file(STRINGS "${changelog}" lines)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(text "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      if(NOT newest)
        set(newest ${version})
        epoch_of(${year} ${month} ${day} epoch)
      endif()
      debian_weekday(${year} ${month} ${day} weekday)
      math(EXPR m "${month} - 1")
      list(GET months ${m} month_name)
      string(APPEND text "${trailer}"
        "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n\n")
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
