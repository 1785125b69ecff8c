# The RPM spec, which the source archive carries for rpmbuild -ta: made
# from clockface.spec.in with the project's version, description,
# maintainer and home page, and a %changelog of the package's own, an
# entry for each release of the changelog read (read_changelog), added to
# the source archive.

set(rpm_spec ${docs}/clockface.spec)
set(entries "")
set(first "")
list(REVERSE changelog_versions)
foreach(version IN LISTS changelog_versions)
  date_format(${changelog_date_${version}} "%a %b %d %Y" date)
  if(first)
    set(what "- Update to ${version}")
  else()
    set(what "- First package, of ${version}")
    set(first ${version})
  endif()
  set(entries "* ${date} ${CLOCKFACE_CONTACT} - ${version}-1\n${what}\n\n${entries}")
endforeach()
list(REVERSE changelog_versions)
string(REGEX REPLACE "\n+$" "" RPM_CHANGELOG "${entries}")
# The license of the static RPM's program: the project's, and that of
# each library packaging/static/libraries says a static link may take
# parts of, as the release check holds each RPM's to its notice.
set(RPM_STATIC_LICENSE MIT)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/static/libraries libraries
  REGEX "^[^#]")
foreach(line IN LISTS libraries)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 2 license)
  if(NOT RPM_STATIC_LICENSE MATCHES " AND ${license}( AND|$)")
    string(APPEND RPM_STATIC_LICENSE " AND ${license}")
  endif()
endforeach()
# The key that signs the release, by its fingerprint, which names the
# keyring the spec checks the archive with, as Fedora names one,
# gpgkey-FINGERPRINT.gpg: the project's, which packaging/signing-key
# names, unless a release signed by another key, a draft's, says so.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/signing-key named_key
  REGEX "^[0-9A-F]+$" LIMIT_COUNT 1)
set(CLOCKFACE_SIGNER "${named_key}" CACHE STRING
  "The fingerprint of the key that signs the release (default: packaging/signing-key's)")
string(LENGTH "${CLOCKFACE_SIGNER}" signer_length)
if(CLOCKFACE_SIGNER AND NOT (CLOCKFACE_SIGNER MATCHES "^[0-9A-F]+$" AND signer_length EQUAL 40))
  message(FATAL_ERROR "CLOCKFACE_SIGNER must be a key's fingerprint, 40 digits and capitals A to F: not '${CLOCKFACE_SIGNER}'")
endif()
if(CLOCKFACE_SIGNER)
  set(RPM_KEYRING "${CLOCKFACE_URL}/KEY.gpg#/gpgkey-${CLOCKFACE_SIGNER}.gpg")
else()
  set(RPM_KEYRING "${CLOCKFACE_URL}/KEY.gpg")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/signing-key ${PROJECT_SOURCE_DIR}/packaging/signature)
# The suffix of the archive's signature, as packaging/signature says.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/signature signature_suffix
  REGEX "^suffix ")
string(REGEX REPLACE "^suffix " "" signature_suffix "${signature_suffix}")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description RPM_DESCRIPTION)
string(STRIP "${RPM_DESCRIPTION}" RPM_DESCRIPTION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/clockface.spec.in ${rpm_spec} @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/description
  ${PROJECT_SOURCE_DIR}/packaging/static/libraries)
set_property(TARGET dist APPEND PROPERTY dist_files ${rpm_spec})
