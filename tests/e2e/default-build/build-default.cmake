# Configures and builds the program as a user would (the project's defaults: no test hooks),
# only the `tavro` target, reusing the test build's page so that npm does not run again.
# -D SOURCE=<repo> -D BINARY=<dir> -D PAGE_DIR=<the test build's dist>
foreach(var SOURCE BINARY PAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR jobs "${cores} / 2")
if(jobs LESS 1)
  set(jobs 1)
elseif(jobs GREATER 4)
  set(jobs 4)
endif()
# -U drops a value an earlier configure may have cached, so the default is what is built.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -UTAVRO_TEST_BUILD
                        -DTAVRO_PAGE_DIR=${PAGE_DIR}
                RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the default build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -LA -N ${BINARY} OUTPUT_VARIABLE cache)
if(NOT cache MATCHES "TAVRO_TEST_BUILD:BOOL=OFF")
  message(FATAL_ERROR "a build with the project's defaults has the test hooks on")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target tavro -j ${jobs} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the default program failed")
endif()
