# SPDX-License-Identifier: MIT
# callgrind_cold.cmake - instructions of a cold start in a fresh process:
# ppdOpenFile and its first answer, dlopen of the library and its first
# answer, and the first answer of the library linked into the program.
#
#   cmake -DVALGRIND=... -DPROGRAM=kvz_bench -DWORK_DIR=... [-DOUTPUT=FILE]
#         -P callgrind_cold.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(_text "")
foreach(_mode cups kvz_dlopen kvz_linked)
  execute_process(
    COMMAND ${VALGRIND} --tool=callgrind --toggle-collect=kvz_bench_cold_start
            --callgrind-out-file=${WORK_DIR}/${_mode}.out ${PROGRAM} --kvz_cold_child=${_mode}
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _stderr)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cold start ${_mode} failed (${_rc}):\n${_stderr}")
  endif()
  file(STRINGS ${WORK_DIR}/${_mode}.out _tot REGEX "^totals: ")
  string(REGEX REPLACE "^totals: ([0-9]+).*" "\\1" _count_${_mode} "${_tot}")
  string(APPEND _text "${_mode}: ${_count_${_mode}} instructions\n")
endforeach()
foreach(_mode kvz_dlopen kvz_linked)
  math(EXPR _ratio "${_count_cups} / ${_count_${_mode}}")
  string(APPEND _text "cups / ${_mode}: ${_ratio}x\n")
endforeach()
if(OUTPUT)
  file(WRITE ${OUTPUT} "${_text}")
endif()
message(STATUS "\n${_text}")
