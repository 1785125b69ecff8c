# The source archive. cmake --build build --target dist makes
# clockface-VERSION.tar.gz in the build tree: the files git tracks at the
# last commit, and at its top the files that other kinds add to the
# target's property dist_files (a package's recipe, say).
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DNAME=${PROJECT_NAME}-${PROJECT_VERSION} -DOUT=${PROJECT_BINARY_DIR}
          "-DADD=$<TARGET_PROPERTY:dist,dist_files>"
          -P ${CMAKE_CURRENT_LIST_DIR}/dist.cmake
  VERBATIM)
