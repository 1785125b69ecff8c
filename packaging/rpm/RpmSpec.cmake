# The RPM spec file, made from its template with the project's version and
# a %changelog in RPM's form from CHANGELOG.md. Needs debian_weekday()
# from DebianDocs.cmake.

# Writes `out` from the spec template `template`, with @PROJECT_VERSION@
# and @RPM_CHANGELOG@ filled in from the project and from `changelog`,
# whose releases are headed "## VERSION (YYYY-MM-DD)" and listed as "- "
# items continued on lines indented by two blanks. `packager` signs each
# entry.
function(rpm_spec template changelog packager out)
  file(STRINGS "${changelog}" lines)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(entries "")
  set(started OFF)
  foreach(line IN LISTS lines)
    # A % in the text would start a macro.
    string(REPLACE "%" "%%" line "${line}")
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(dd ${CMAKE_MATCH_4})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      debian_weekday(${year} ${month} ${day} weekday)
      math(EXPR m "${month} - 1")
      list(GET months ${m} month_name)
      if(started)
        string(APPEND entries "\n")
      endif()
      string(APPEND entries
        "* ${weekday} ${month_name} ${dd} ${year} ${packager} - ${version}-1\n")
      set(started ON)
    elseif(started AND line MATCHES "^- (.*)$")
      string(APPEND entries "- ${CMAKE_MATCH_1}\n")
    elseif(started AND line MATCHES "^  (.*)$")
      string(APPEND entries "  ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" RPM_CHANGELOG "${entries}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
