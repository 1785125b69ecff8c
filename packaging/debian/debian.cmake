# The Debian package, made by dpkg-deb (the target deb, and
# package.cmake): its settings, and the files Debian keeps in
# /usr/share/doc/PACKAGE, made from the project's own LICENSE and
# CHANGELOG.md. Included by CMakeLists.txt once the changelog is read
# (read_changelog) and the docs directory (`docs`), gzip_copy(),
# install_file() and write_installed() are there.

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

# The package's files: everything but the upstream docs, the Debian docs
# in their place, listed in deb-files.
set(deb_components Unspecified debian)
write_installed(deb-files deb_files ${deb_components})
# Its architecture: the one the tree is built for, as dpkg names it; its
# long description, each line of it indented by one blank.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_ARCHITECTURE dpkg-architecture)
set(deb_architecture "")
if(DPKG_ARCHITECTURE)
  # A cross build's, from its compiler's triplet.
  set(target "")
  if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(target -t${target})
  endif()
  execute_process(COMMAND ${DPKG_ARCHITECTURE} ${target} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(READ ${PROJECT_SOURCE_DIR}/packaging/description long_description)
string(STRIP "${long_description}" long_description)
string(REPLACE "\n\n" "\n.\n" long_description "${long_description}")
string(REPLACE "\n" "\n " long_description " ${long_description}")
set(dpkg_shlibdeps "")
if(DPKG_SHLIBDEPS AND NOT static_program)
  set(dpkg_shlibdeps ${DPKG_SHLIBDEPS})
endif()
# What packaging/debian/package.cmake reads of this tree.
set(deb_settings "")
foreach(var PROJECT_NAME PROJECT_VERSION CLOCKFACE_CONTACT CLOCKFACE_URL
    description_lowered long_description deb_architecture deb_components
    dpkg_shlibdeps release_epoch CMAKE_COMMAND)
  string(APPEND deb_settings "set(${var} [==[${${var}}]==])\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/deb-settings.cmake "${deb_settings}")
# cmake --build build --target deb: the package, in the build tree, made
# by Debian's dpkg-deb; the same bytes from the same source wherever,
# whenever and under whatever umask it is made, dated by the newest
# changelog entry unless SOURCE_DATE_EPOCH says otherwise.
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DOUT=${PROJECT_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/package.cmake
  VERBATIM)
add_dependencies(deb clockface debian_docs docs)
# The release is the dist target's: CPack's own source archive, which
# would take the directory as it is on disk, refuses to be made, and so
# does CPack's Debian package, which the target deb makes.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_settings.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_SOURCE_PACKAGE_FILE_NAME AND CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR \"The source release is made by: cmake --build \"
    \"${PROJECT_BINARY_DIR} --target dist\")
endif()
if(CPACK_GENERATOR STREQUAL \"DEB\")
  message(FATAL_ERROR \"The Debian package is made by: cmake --build \"
    \"${PROJECT_BINARY_DIR} --target deb\")
endif()
")
