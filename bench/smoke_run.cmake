# One smoke run of a benchmark (bench/CMakeLists.txt):
#   cmake -DPROGRAM=<benchmark> -DTABLE=<regular expression> -P smoke_run.cmake
# runs `PROGRAM --smoke`, shows what it printed, and fails unless it ended
# with status 0 and its standard output matches TABLE.
execute_process(COMMAND ${PROGRAM} --smoke RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} --smoke ended with status ${status}")
endif()
if(NOT out MATCHES "${TABLE}")
  message(FATAL_ERROR "${PROGRAM} --smoke printed no table row matching: ${TABLE}")
endif()
