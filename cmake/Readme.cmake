# Sets `var` to what every installed README begins with, after its
# heading: packaging/README.about.md, without its last line feed, for a
# template's @about@.
function(readme_about var)
  file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/README.about.md" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
