# The Debian package, made by cpack -G DEB in the build tree: its
# settings, and the files Debian keeps in /usr/share/doc/PACKAGE, made
# from the project's own LICENSE and CHANGELOG.md. Included by
# CMakeLists.txt once the changelog is read (read_changelog) and the
# docs directory (`docs`), gzip_copy(), install_file() and
# write_installed() are there.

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
    "Upstream-Contact: ${CLOCKFACE_CONTACT}\n"
    "Source: ${CLOCKFACE_URL}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    " ${text}\n")
endfunction()

# Writes `out` in Debian's changelog format, an entry for each release of
# the changelog read, signed by the maintainer. An entry of the same day
# as those below it is a minute later for each, so that each entry is
# newer than the one below it, as lintian asks.
function(debian_changelog out)
  set(text "")
  foreach(version IN LISTS changelog_versions)
    set(items "\n${changelog_items_${version}}")
    string(REPLACE "\n  " "\n    " items "${items}")
    string(REPLACE "\n- " "\n  * " items "${items}")
    math(EXPR hour "${changelog_later_${version}} / 60")
    math(EXPR minute "${changelog_later_${version}} % 60")
    string(LENGTH "${minute}" digits)
    if(digits EQUAL 1)
      set(minute "0${minute}")
    endif()
    date_format(${changelog_date_${version}} "%a, %d %b %Y 0${hour}:${minute}:00 +0000" date)
    string(APPEND text "${PROJECT_NAME} (${version}) unstable; urgency=medium\n"
      "${items}\n -- ${CLOCKFACE_CONTACT}  ${date}\n\n")
  endforeach()
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  file(WRITE "${out}" "${text}")
endfunction()

debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${docs}/copyright)
debian_changelog(${docs}/changelog.in)
gzip_copy(${docs}/changelog.in ${docs}/changelog.gz)
add_custom_target(debian_docs ALL DEPENDS ${docs}/changelog.gz)
add_dependencies(clockface debian_docs)
# Installed only when asked for by name, as the package does.
foreach(file ${docs}/copyright ${docs}/changelog.gz)
  install_file(${file} ${CMAKE_INSTALL_DOCDIR} debian EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_CONTACT "${CLOCKFACE_CONTACT}")
# Debian's synopsis starts in lower case.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${description_lowered}")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description description)
string(STRIP "${description}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CLOCKFACE_URL}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Everything but the upstream docs, the Debian docs in their place; the
# package's files listed in deb-files.
set(deb_components Unspecified debian)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component ${deb_components})
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${component};/")
endforeach()
write_installed(deb-files deb_files ${deb_components})
# The same package from the same source, wherever, whenever and under
# whatever umask it is made: its timestamps are the date of the newest
# changelog entry unless SOURCE_DATE_EPOCH says otherwise, its directories
# are 755 (those cpack makes itself follow the umask, and are set so
# before the package is made), and the modes of the package's own members
# (which cpack takes from files it writes under the umask) are fixed
# afterwards.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
  OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/before_packing.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/after_packing.cmake)
# The release is the dist target's: CPack's own source archive, which
# would take the directory as it is on disk, refuses to be made.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_settings.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_SOURCE_PACKAGE_FILE_NAME AND CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR \"The source release is made by: cmake --build \"
    \"${PROJECT_BINARY_DIR} --target dist\")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
endif()
")
# A package for another architecture is named for it, and its Depends
# come from that architecture's C library, which dpkg must know of.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_CROSSCOMPILING AND DPKG_ARCHITECTURE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t${target} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(DPKG_SHLIBDEPS AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND NOT static_program)
    set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
    execute_process(COMMAND dpkg-query -W libc6:${arch}
      RESULT_VARIABLE unknown OUTPUT_QUIET ERROR_QUIET)
    if(unknown)
      file(APPEND ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"DEB\")
  message(FATAL_ERROR \"A package for ${arch} takes its Depends from \"
    \"libc6:${arch}, which is not installed; on Debian: dpkg \"
    \"--add-architecture ${arch} && apt-get update && apt-get install \"
    \"libc6:${arch}\")
endif()
")
    endif()
  endif()
endif()
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
