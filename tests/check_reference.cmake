# SPDX-License-Identifier: MIT
# Writes the model's reference page from the description into OUT and
# compares it with docs/model-reference.md.  FILES holds the description
# files in the build's order, separated by '|'.
string(REPLACE "|" ";" files "${FILES}")
execute_process(COMMAND ${KVZC} --reference ${OUT} --source-root ${SOURCE_DIR} ${files}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvzc --reference failed:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SOURCE_DIR}/docs/model-reference.md
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff -u ${SOURCE_DIR}/docs/model-reference.md ${OUT} OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "docs/model-reference.md is out of date; run\n"
                      "  cmake --build --preset host --target model-reference\n"
                      "and review the change:\n${diff}")
endif()
