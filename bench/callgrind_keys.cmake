# SPDX-License-Identifier: MIT
# callgrind_keys.cmake - the instructions of every plain read of the built-in
# image, one line per read, and the largest figure of each kind of key.
#
#   cmake -DVALGRIND=... -DPROGRAM=kvz_read_counts -DWORK_DIR=... [-DOUTPUT=FILE]
#         [-DBASELINE=callgrind_baseline.txt "-DCONFIG=GNU Release"]
#         -P callgrind_keys.cmake
#
# With BASELINE, the guard of the exports: fails when the instructions of
# all the reads together exceed by more than 1 % the figure that the
# baseline records for CONFIG ("exports GNU Release N").  One register
# saved in every export's read is about 1.5 % of them.
#
# Counted: the export call (or, for an internal key, the engine's plain
# read) and everything it calls, with a buffer of the answer's size.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${VALGRIND} --tool=callgrind --instr-atstart=no
          "--toggle-collect=KVZ_Access*" "--toggle-collect=kvz::ReadKey(*"
          --callgrind-out-file=${WORK_DIR}/keys.out ${PROGRAM} keys
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _stdout ERROR_VARIABLE _stderr)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "kvz_read_counts keys failed (${_rc}):\n${_stdout}\n${_stderr}")
endif()
file(GLOB _dumps ${WORK_DIR}/keys.out.*)
set(_lines "")
set(_sum 0)
foreach(_f IN LISTS _dumps)
  file(STRINGS ${_f} _desc REGEX "^desc: Trigger: Client Request: ")
  file(STRINGS ${_f} _tot REGEX "^totals: ")
  if(NOT _desc OR NOT _tot)
    continue()
  endif()
  string(REGEX REPLACE "^desc: Trigger: Client Request: " "" _label "${_desc}")
  string(REGEX REPLACE "^totals: ([0-9]+).*" "\\1" _count "${_tot}")
  string(REGEX MATCH "^[a-z]+" _class "${_label}")
  list(APPEND _lines "${_label}: ${_count}")
  math(EXPR _sum "${_sum} + ${_count}")
  if(NOT DEFINED _max_${_class} OR _count GREATER _max_${_class})
    set(_max_${_class} ${_count})
    set(_maxkey_${_class} "${_label}")
  endif()
  if(NOT DEFINED _min_${_class} OR _count LESS _min_${_class})
    set(_min_${_class} ${_count})
    set(_minkey_${_class} "${_label}")
  endif()
endforeach()
list(SORT _lines)
string(REPLACE ";" "\n" _text "${_lines}")
set(_summary "")
foreach(_class leaf tree paper papersize)
  if(DEFINED _max_${_class})
    string(APPEND _summary
      "${_class}: least ${_min_${_class}} (${_minkey_${_class}}), most ${_max_${_class}} (${_maxkey_${_class}})\n")
  endif()
endforeach()
if(OUTPUT)
  file(WRITE ${OUTPUT} "${_text}\n\n${_summary}")
endif()
message(STATUS "${_summary}")
list(LENGTH _lines _reads)
message(STATUS "${_reads} reads, ${_sum} instructions together")
if(BASELINE)
  include(${CMAKE_CURRENT_LIST_DIR}/callgrind_limit.cmake)
  kvz_check_recorded(${_sum} ${BASELINE} "exports ${CONFIG}" 1 "the exports' reads")
endif()
