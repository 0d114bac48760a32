# SPDX-License-Identifier: MIT
# Checks the shared library's dynamic symbols: the six exports and the host
# platform controls, all with C linkage, and nothing else of its own; and
# that the exports lie in the hot code beside the loader's init code.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TDBRW] [^\n]+" rows "${dump}")
set(exports)
set(export_addresses)
set(stray)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Z] " "" name "${row}")
  string(REGEX MATCH "^[0-9a-fA-F]+" address "${row}")
  if(name MATCHES "^KVZ_Access(Root|Drv|LM|Mnt|PA|SM)DataBase$")
    list(APPEND exports ${name})
    list(APPEND export_addresses ${address})
  elseif(NOT name MATCHES "^KVZHost_[A-Za-z]+$" AND NOT name MATCHES "^_(init|fini|edata|end|_bss_start)$")
    list(APPEND stray ${name})
  endif()
endforeach()
list(LENGTH exports n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "expected the six exports, found: ${exports}")
endif()
if(stray)
  message(FATAL_ERROR "symbols that should be hidden: ${stray}")
endif()

# The exports lie in the library's hot code, which the linker places first,
# within 64 KB after the init code that the loader runs when it maps the
# library: the kernel maps the pages around a fault together, so that a
# process's first answer finds its code mapped already.
# (Optimised builds only: CHECK_HOT_CODE.)
if(CHECK_HOT_CODE)
  execute_process(COMMAND ${NM} --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  string(REGEX MATCH "([0-9a-fA-F]+) [tT] _init\n" _ "${symbols}")
  set(init_address "${CMAKE_MATCH_1}")
  if(NOT rc EQUAL 0 OR NOT init_address)
    message(FATAL_ERROR "no init code (_init) in the symbols of ${LIBRARY}")
  endif()
  foreach(address IN LISTS export_addresses)
    math(EXPR distance "0x${address} - 0x${init_address}")
    if(distance LESS 0 OR distance GREATER_EQUAL 65536)
      math(EXPR shown "0x${address}" OUTPUT_FORMAT HEXADECIMAL)
      message(FATAL_ERROR "an export at ${shown} lies ${distance} bytes from the init code: "
                          "the exports belong in the hot code beside it")
    endif()
  endforeach()
  message(STATUS "the six exports lie within 64 KB after the init code")
endif()
