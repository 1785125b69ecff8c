# The RPM spec file, made from its template with the project's version and
# a %changelog in RPM's form from CHANGELOG.md. Needs changelog_heading()
# from DebianDocs.cmake.

# Writes `out` from the spec template `template`, with @PROJECT_VERSION@
# and @RPM_CHANGELOG@ filled in from the project and from `changelog`,
# whose releases are headed "## VERSION (YYYY-MM-DD)" and listed as "- "
# items continued on lines indented by two blanks. `packager` signs each
# entry.
function(rpm_spec template changelog packager out)
  file(STRINGS "${changelog}" lines)
  set(entries "")
  set(started OFF)
  foreach(line IN LISTS lines)
    # A % in the text would start a macro.
    string(REPLACE "%" "%%" line "${line}")
    changelog_heading("${line}")
    if(DEFINED heading_version)
      if(started)
        string(APPEND entries "\n")
      endif()
      string(APPEND entries "* ${heading_weekday} ${heading_month_name} "
        "${heading_dd} ${heading_year} ${packager} - ${heading_version}-1\n")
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
