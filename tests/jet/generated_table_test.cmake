# Runs a table's generator into a file of its own and compares the result
# with the table the engine is built from, byte for byte.
#   cmake -DPYTHON=... -DSCRIPT=... -DTABLE=... -DOUTPUT=... -P generated_table_test.cmake
foreach(var PYTHON SCRIPT TABLE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${PYTHON} ${SCRIPT} generate ${OUTPUT} RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "${SCRIPT} generate failed (${failed})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${TABLE} RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -u ${TABLE} ${OUTPUT} OUTPUT_VARIABLE changes ERROR_QUIET)
  string(SUBSTRING "${changes}" 0 4000 changes)
  message(FATAL_ERROR "${TABLE} is not what ${SCRIPT} generates (generate it again):\n${changes}")
endif()
file(REMOVE ${OUTPUT})
