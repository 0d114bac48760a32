# SPDX-License-Identifier: MIT
cmake_policy(VERSION 3.25)
# Checks the DLL's export table: exactly the six exports, undecorated, with
# ordinals 1 to 6, and no export by ordinal only.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(NOT dump MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
set(base ${CMAKE_MATCH_1})
if(NOT dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)\n")
  message(FATAL_ERROR "no export address table count in ${DLL}")
endif()
math(EXPR addresses "0x${CMAKE_MATCH_1}")
# The name table: "[index] name" rows up to the first blank line; an index
# counts from the ordinal base.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
string(SUBSTRING "${dump}" ${at} -1 rest)
string(FIND "${rest}" "\n\n" end)
string(SUBSTRING "${rest}" 0 ${end} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(found)
foreach(row IN LISTS rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)$" _ "${row}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND found "${ordinal} ${CMAKE_MATCH_2}")
endforeach()
list(SORT found)
set(expected
  "1 KVZ_AccessRootDataBase" "2 KVZ_AccessDrvDataBase" "3 KVZ_AccessLMDataBase"
  "4 KVZ_AccessMntDataBase" "5 KVZ_AccessPADataBase" "6 KVZ_AccessSMDataBase")
if(NOT found STREQUAL expected OR NOT addresses EQUAL 6)
  message(FATAL_ERROR "DLL exports differ.\nexpected: ${expected}\nfound:    ${found}\n"
                      "export addresses: ${addresses}\n${table}")
endif()
message(STATUS "exports: ${found}")

# Standard calling convention: each export's code returns with `ret $0x14`,
# the callee popping its five 4-byte arguments.  The first return may stand
# well after the start: the common read runs inline in the export.
if(NOT dump MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no image base in ${DLL}")
endif()
math(EXPR image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" eat "${dump}")
foreach(row IN LISTS eat)
  string(REGEX MATCH "\\+base\\[ *([0-9]+)\\] ([0-9a-fA-F]+)" _ "${row}")
  set(ordinal ${CMAKE_MATCH_1})
  math(EXPR start "${image_base} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR stop "${start} + 4096" OUTPUT_FORMAT HEXADECIMAL)
  execute_process(COMMAND ${OBJDUMP} -d --start-address=${start} --stop-address=${stop} ${DLL}
                  OUTPUT_VARIABLE code)
  string(REGEX MATCH "\tret[^\n]*" first_ret "${code}")
  if(NOT first_ret MATCHES "ret +\\$0x14")
    message(FATAL_ERROR "export ${ordinal} does not return with ret $0x14: '${first_ret}'")
  endif()
endforeach()
list(LENGTH eat n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "expected 6 export addresses, found ${n}")
endif()
message(STATUS "all six exports pop their 20 bytes of arguments")

# The DLL loads on a clean Windows: it imports only system libraries, the C
# and C++ run-times being linked in.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed "kernel32.dll" "msvcrt.dll" "winspool.drv")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" name "${entry}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    message(FATAL_ERROR "the DLL imports ${name}, which is no system library")
  endif()
endforeach()
message(STATUS "imports: ${imports}")
