# Configures and builds a tree of the tests' own, set up as the tests'
# own build tree is (SETTINGS) with the options that follow (ARGS):
#
#   cmake -DSETTINGS=FILE -DSOURCE=DIR -DTREE=DIR [-DARGS=...] -P tree.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -C ${SETTINGS} -S ${SOURCE}
  -B ${TREE} ${ARGS} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE}
  COMMAND_ERROR_IS_FATAL ANY)
