# Makes OUT from TEMPLATE with configure_file, the one way the
# project fills its templates: @PROJECT_VERSION@, @PROJECT_DESCRIPTION@,
# @CLOCKFACE_CONTACT@, @CLOCKFACE_URL@ and @releases_url@ as the build
# tree BUILD computed them (its project-facts), @about@ as the installed
# README has it, and any other @VAR@ given as -DVAR=value.
#
#   cmake -DBUILD=DIR -DTEMPLATE=FILE -DOUT=FILE [-DVAR=value...] -P template.cmake
foreach(var BUILD TEMPLATE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "template.cmake: -D${var}=... is needed")
  endif()
endforeach()
file(READ "${BUILD}/project-facts" facts)
foreach(pair version:PROJECT_VERSION description:PROJECT_DESCRIPTION
    contact:CLOCKFACE_CONTACT url:CLOCKFACE_URL releases:releases_url)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 fact)
  list(GET pair 1 var)
  if(NOT facts MATCHES "(^|\n)${fact}=([^\n]*)")
    message(FATAL_ERROR "template.cmake: ${BUILD}/project-facts has no ${fact}")
  endif()
  set(${var} "${CMAKE_MATCH_2}")
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/Readme.cmake")
readme_about(about)
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
