# Installs the build in BUILD_DIR into a fresh PREFIX, as `cmake --install BUILD_DIR --prefix PREFIX`,
# and runs the installed PREFIX/bin/tarnexc: its version line must come out.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
set(program ${PREFIX}/bin/tarnexc)
if(NOT EXISTS ${program})
  message(FATAL_ERROR "cmake --install left no ${program}:\n${output}")
endif()
execute_process(COMMAND ${program} version RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${PREFIX})
if(NOT status EQUAL 0 OR NOT version MATCHES "^Version: [0-9]+\\.[0-9]+\\.[0-9]+\\+commit\\.[0-9a-f]+\n$")
  message(FATAL_ERROR "${program} version gave status ${status}:\n${version}${errors}")
endif()
message(STATUS "${program} printed ${version}")
