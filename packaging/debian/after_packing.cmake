# Run by cpack after it has made a package: sets the mode of every member
# of each .deb to 100644, as dpkg-deb writes them, in place of the modes
# that cpack took from its files on disk and so from the umask.
#
# A .deb is an ar archive: "!<arch>\n", then for each member a 60-byte
# header (the mode in octal at offset 40, eight characters, the size at
# offset 48, ten) and its data, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  file(WRITE "${package}.mode" "100644  ")
  set(at 8)
  while(at LESS size)
    file(READ "${package}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} count=8
      conv=notrunc status=none INPUT_FILE "${package}.mode"
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
  file(REMOVE "${package}.mode")
endforeach()
