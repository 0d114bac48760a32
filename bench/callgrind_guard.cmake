# SPDX-License-Identifier: MIT
# callgrind_guard.cmake - fails when the instructions of the fixed set of
# reads grow more than 10 % over the figure recorded for this compiler and
# build type.
#
#   cmake -DVALGRIND=... -DPROGRAM=kvz_read_counts -DBASELINE=callgrind_baseline.txt
#         "-DCONFIG=GNU RelWithDebInfo" -DWORK_DIR=... -P callgrind_guard.cmake
#
# Callgrind counts the instructions that the program executes inside
# kvz_bench_measured_reads and its callees; the count repeats exactly from
# run to run, so the limit is a figure, not a time.
file(MAKE_DIRECTORY ${WORK_DIR})
set(_out ${WORK_DIR}/guard.callgrind)
file(REMOVE ${_out})
execute_process(
  COMMAND ${VALGRIND} --tool=callgrind --instr-atstart=no
          --toggle-collect=kvz_bench_measured_reads
          --callgrind-out-file=${_out} ${PROGRAM} guard
  RESULT_VARIABLE _rc
  OUTPUT_VARIABLE _stdout
  ERROR_VARIABLE _stderr)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "kvz_read_counts guard failed (${_rc}):\n${_stdout}\n${_stderr}")
endif()
file(STRINGS ${_out} _totals REGEX "^totals: ")
if(NOT _totals)
  message(FATAL_ERROR "no totals in ${_out}")
endif()
list(GET _totals 0 _line)
string(REGEX REPLACE "^totals: ([0-9]+).*" "\\1" _count "${_line}")

string(STRIP "${_stdout}" _stdout)
message(STATUS "${_stdout}")
include(${CMAKE_CURRENT_LIST_DIR}/callgrind_limit.cmake)
kvz_check_recorded(${_count} ${BASELINE} "${CONFIG}" 10 "the fixed set of reads")
