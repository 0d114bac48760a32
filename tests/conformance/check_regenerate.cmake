# SPDX-License-Identifier: MIT
# Runs the vector regeneration (TOOL) over a copy of the vectors (VECTORS)
# in WORK and fails unless it succeeds and every file comes out byte for
# byte as it went in: the vectors hold the model's answers, and the rewrite
# keeps their layout.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB vectors ${VECTORS}/*.vec)
file(COPY ${vectors} DESTINATION ${WORK})
execute_process(COMMAND ${TOOL} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the regeneration failed (${rc}):\n${out}${err}")
endif()
foreach(file IN LISTS vectors)
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${file} ${WORK}/${name}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    execute_process(COMMAND diff -u ${file} ${WORK}/${name} OUTPUT_VARIABLE diff)
    message(FATAL_ERROR "the regeneration changed ${name}:\n${out}${diff}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
