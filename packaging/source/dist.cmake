# Makes the source release OUT/NAME.tar.gz: the files git tracks in
# SOURCE_DIR at its last commit, under NAME/, and the files ADD lists at
# its top, each as NAME/ and its own name, with the same bytes from every
# clone of that commit; and at its top MANIFEST, which lists every file
# it holds, a path a line, sorted, as git ls-files lists a checkout's:
# the project's own files, which its tests read, apart from any a
# packager adds. Files are 644 and directories 755, dated by the commit.
#
#   cmake -DSOURCE_DIR=DIR -DNAME=clockface-VERSION -DOUT=DIR [-DADD=FILE;...]
#         -P dist.cmake
foreach(var SOURCE_DIR NAME OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: -D${var}=... is needed")
  endif()
endforeach()
find_program(GIT git)
if(NOT GIT)
  message(FATAL_ERROR "The source release is made with git, which is not installed")
endif()
# The tree must be a checkout of its own, not a folder inside another one.
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE failed)
file(REAL_PATH "${SOURCE_DIR}" source)
if(NOT failed)
  file(REAL_PATH "${top}" top)
endif()
if(failed OR NOT top STREQUAL source)
  message(FATAL_ERROR "${SOURCE_DIR} is not a git checkout; the source "
    "release is made from the files git tracks in one")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain
  --untracked-files=no OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
  message(WARNING "The archive holds the last commit; the changes not yet "
    "committed are not in it:\n${changed}")
endif()
set(archive "${OUT}/${NAME}.tar.gz")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-tree -r --name-only HEAD
  OUTPUT_VARIABLE tracked COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" tracked "${tracked}")
string(REPLACE "\n" ";" files "${tracked}")
set(manifest_dir "${OUT}/.${NAME}.manifest")
file(REMOVE_RECURSE "${manifest_dir}")
set(add "--add-file=${manifest_dir}/MANIFEST")
list(APPEND files MANIFEST)
foreach(file IN LISTS ADD)
  list(APPEND add "--add-file=${file}")
  get_filename_component(name "${file}" NAME)
  list(APPEND files "${name}")
endforeach()
list(SORT files)
list(JOIN files "\n" listed)
file(WRITE "${manifest_dir}/MANIFEST" "${listed}\n")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" -c tar.umask=022 archive
  --format=tar.gz "--prefix=${NAME}/" ${add} -o "${archive}" HEAD
  RESULT_VARIABLE failed)
file(REMOVE_RECURSE "${manifest_dir}")
if(failed)
  message(FATAL_ERROR "git archive failed")
endif()
message(STATUS "Made ${archive}")
