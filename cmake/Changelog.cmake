# CHANGELOG.md, read once for all that is made from it: the Debian
# changelog, the packages' changelogs, and the date of the release.
#
# Its releases are headed "## VERSION (YYYY-MM-DD)", newest first, and
# listed as "- " items, continued on lines indented by two blanks.

# Reads `file` and sets, in the caller: changelog_versions, the releases
# newest first; for each VERSION, changelog_date_VERSION (YYYY-MM-DD) and
# changelog_items_VERSION, its item lines as written, each ended by a line
# feed; and changelog_later_VERSION, how many releases below it are of
# the same date, for an order within the day. Configuring fails unless
# the newest is the project's version, and each release is dated no
# earlier than the one below it.
function(read_changelog file)
  file(STRINGS "${file}" lines)
  set(versions "")
  set(version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      list(APPEND versions ${version})
      set(date_${version} ${CMAKE_MATCH_2})
      set(changelog_date_${version} ${CMAKE_MATCH_2} PARENT_SCOPE)
      set(items_${version} "")
    elseif(version AND line MATCHES "^(- |  )")
      string(APPEND items_${version} "${line}\n")
    endif()
  endforeach()
  set(newest "")
  if(versions)
    list(GET versions 0 newest)
  endif()
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file}: the newest release is '${newest}', "
      "not ${PROJECT_VERSION}; add an entry headed ## VERSION (YYYY-MM-DD)")
  endif()
  set(below ${versions})
  foreach(version IN LISTS versions)
    set(changelog_items_${version} "${items_${version}}" PARENT_SCOPE)
    list(REMOVE_AT below 0)
    set(later 0)
    foreach(older IN LISTS below)
      if(date_${older} STRGREATER date_${version})
        message(FATAL_ERROR "${file}: ${version} is dated ${date_${version}}, "
          "before ${older} below it, of ${date_${older}}: a release is dated "
          "on or after the one before it")
      elseif(date_${older} STREQUAL date_${version})
        math(EXPR later "${later} + 1")
      endif()
    endforeach()
    set(changelog_later_${version} ${later} PARENT_SCOPE)
  endforeach()
  set(changelog_versions ${versions} PARENT_SCOPE)
endfunction()

# Sets `out` to the seconds from 1970-01-01 to the start of `date`
# (YYYY-MM-DD), in UTC.
function(date_epoch date out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" ignored "${date}")
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  # Days since 0000-03-01, counting years from March, less those to 1970.
  if(month LESS 3)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Sets `out` to `date` (YYYY-MM-DD) written in string(TIMESTAMP)'s
# `format`, in UTC.
function(date_format date format out)
  date_epoch(${date} epoch)
  set(caller "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${caller}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
