# Makes the Debian package of the build tree BUILD in the folder OUT,
# clockface_VERSION_ARCH.deb, with Debian's own dpkg-deb: the files of
# the package's install components, installed under a staging root;
# their Depends from dpkg-shlibdeps; the control file from control.in;
# then dpkg-deb --root-owner-group --build, which gives each file root's
# ownership and dates it, and the package's members, by
# SOURCE_DATE_EPOCH. The same tree gives the same bytes under any umask:
# every mode is set here, and no byte is patched.
#
#   cmake -DBUILD=DIR -DOUT=DIR -P packaging/debian/package.cmake
#
# The build's target deb runs it with OUT the build tree.
foreach(var BUILD OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: -D${var}=... is needed")
  endif()
endforeach()
# What configuring the tree wrote for it.
include(${BUILD}/deb-settings.cmake)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
endif()
if(NOT deb_architecture)
  message(FATAL_ERROR "package.cmake: dpkg names no architecture for the package of ${BUILD}")
endif()
set(stage ${OUT}/deb-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${OUT})

# The files, as the package's components install them under /usr.
foreach(component IN LISTS deb_components)
  set(ENV{DESTDIR} ${stage})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
    --component ${component} --strip OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "package.cmake: cmake --install ${BUILD} failed")
  endif()
endforeach()
unset(ENV{DESTDIR})
# Every folder 755, as Debian's are, whatever the umask made them.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${stage}/*)
foreach(folder IN LISTS folders ITEMS ${stage})
  if(IS_DIRECTORY ${folder} AND NOT IS_SYMLINK ${folder})
    file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
      OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# Depends, from the C library of the package's architecture, which dpkg
# must know; dpkg-shlibdeps reads a debian/control of its own.
set(depends_field "")
if(dpkg_shlibdeps)
  execute_process(COMMAND dpkg-query -W libc6:${deb_architecture}
    RESULT_VARIABLE unknown OUTPUT_QUIET ERROR_QUIET)
  if(unknown)
    message(FATAL_ERROR "A package for ${deb_architecture} takes its Depends from "
      "libc6:${deb_architecture}, which is not installed; on Debian: dpkg "
      "--add-architecture ${deb_architecture} && apt-get update && apt-get install "
      "libc6:${deb_architecture}")
  endif()
  set(shlibs ${OUT}/deb-shlibs)
  file(REMOVE_RECURSE ${shlibs})
  file(WRITE ${shlibs}/debian/control
    "Source: ${PROJECT_NAME}\n\nPackage: ${PROJECT_NAME}\nArchitecture: any\n")
  execute_process(COMMAND ${dpkg_shlibdeps} -O -e ${stage}/usr/bin/${PROJECT_NAME}
    WORKING_DIRECTORY ${shlibs} OUTPUT_VARIABLE said RESULT_VARIABLE failed)
  file(REMOVE_RECURSE ${shlibs})
  if(failed OR NOT said MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "package.cmake: dpkg-shlibdeps gave no Depends: ${said}")
  endif()
  set(depends_field "Depends: ${CMAKE_MATCH_1}\n")
endif()

# Installed-Size, in KiB, as dpkg-gencontrol counts it: each file and
# link by its size, in whole KiB rounded up, and each folder, the top
# one too, as one.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${stage}/*)
set(installed_size 1)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    math(EXPR installed_size "${installed_size} + 1")
  else()
    file(SIZE ${entry} size)
    math(EXPR installed_size "${installed_size} + (${size} + 1023) / 1024")
  endif()
endforeach()

# The control file and the sums of the files.
file(MAKE_DIRECTORY ${stage}/DEBIAN)
configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in ${stage}/DEBIAN/control @ONLY)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/usr/*)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK ${stage}/${file})
    file(MD5 ${stage}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endif()
endforeach()
file(WRITE ${stage}/DEBIAN/md5sums "${sums}")
foreach(file control md5sums)
  file(CHMOD ${stage}/DEBIAN/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(CHMOD ${stage}/DEBIAN DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
  OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every file dated by SOURCE_DATE_EPOCH, whatever made it when.
execute_process(COMMAND find ${stage} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package.cmake: cannot date the files")
endif()
set(deb ${OUT}/${PROJECT_NAME}_${PROJECT_VERSION}_${deb_architecture}.deb)
execute_process(COMMAND dpkg-deb --root-owner-group --build ${stage} ${deb}
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package.cmake: dpkg-deb --build failed")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "made ${deb}")
