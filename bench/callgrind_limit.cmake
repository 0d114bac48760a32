# SPDX-License-Identifier: MIT
# callgrind_limit.cmake - the comparison of a callgrind count with the
# figure that callgrind_baseline.txt records for it, shared by the guards.
#
# kvz_check_recorded(COUNT BASELINE RECORD PERCENT WHAT): fails when COUNT
# exceeds the figure on the baseline's line "RECORD N" by more than PERCENT
# per cent, and says so when it falls more than PERCENT per cent below it
# (the figure should then be recorded anew); WHAT names the reads counted.
function(kvz_check_recorded count baseline record percent what)
  file(STRINGS ${baseline} _recorded REGEX "^${record} [0-9]+")
  if(NOT _recorded)
    message(FATAL_ERROR "${baseline} records no figure for ${record}; measured ${count} instructions")
  endif()
  list(GET _recorded 0 _rec)
  string(REGEX REPLACE "^.* ([0-9]+)$" "\\1" _base "${_rec}")
  math(EXPR _limit "${_base} + ${_base} * ${percent} / 100")
  message(STATUS "instructions: ${count}, recorded ${_base}, limit ${_limit} (${record})")
  if(count GREATER _limit)
    message(FATAL_ERROR "${what} cost ${count} instructions, more than ${percent} % over the "
                        "${_base} recorded in ${baseline}")
  endif()
  math(EXPR _floor "${_base} - ${_base} * ${percent} / 100")
  if(count LESS _floor)
    message(STATUS "${what} got more than ${percent} % cheaper: record ${count} in ${baseline}")
  endif()
endfunction()
