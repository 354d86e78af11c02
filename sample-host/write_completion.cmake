# cmake -P script: writes what `PROGRAM completion bash` prints to OUTPUT.
execute_process(COMMAND ${PROGRAM} completion bash OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} completion bash failed: ${rc}")
endif()
