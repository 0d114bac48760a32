# SPDX-License-Identifier: MIT
cmake_policy(VERSION 3.25)
# Checks the DLL's export table: exactly the six exports, undecorated, with
# ordinals 1 to 6, no export by ordinal only, each in the code; on 32-bit
# Windows each of the standard calling convention.  ARCH is the build's
# processor (i686 or x86_64); the DLL must be of that architecture.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
set(format_i686 "pei-i386")
set(format_x86_64 "pei-x86-64")
if(NOT DEFINED format_${ARCH})
  message(FATAL_ERROR "no export check for the architecture '${ARCH}'")
endif()
if(NOT dump MATCHES "file format ([^\n]+)\n" OR NOT CMAKE_MATCH_1 STREQUAL format_${ARCH})
  message(FATAL_ERROR "${DLL} is '${CMAKE_MATCH_1}', not ${format_${ARCH}}")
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

# Every export's address lies in the code section: none forwards to another
# DLL or points into data.
execute_process(COMMAND ${OBJDUMP} -h ${DLL} OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.text +([0-9a-fA-F]+) +([0-9a-fA-F]+)")
  message(FATAL_ERROR "no code section in ${DLL}")
endif()
math(EXPR text_start "0x${CMAKE_MATCH_2}")
math(EXPR text_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_1}")
if(NOT dump MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no image base in ${DLL}")
endif()
set(image_base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" eat "${dump}")
list(LENGTH eat n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "expected 6 export addresses, found ${n}")
endif()
set(starts)
foreach(row IN LISTS eat)
  string(REGEX MATCH "\\+base\\[ *([0-9]+)\\] ([0-9a-fA-F]+)" _ "${row}")
  set(ordinal ${CMAKE_MATCH_1})
  math(EXPR start "${image_base} + 0x${CMAKE_MATCH_2}")
  if(start LESS text_start OR NOT start LESS text_end)
    message(FATAL_ERROR "export ${ordinal} at ${start} lies outside the code section")
  endif()
  list(APPEND starts "${ordinal} ${start}")
endforeach()
message(STATUS "all six exports lie in the code section")

# 32-bit Windows: the standard calling convention.  Each export's code
# returns with `ret $0x14`, the callee popping its five 4-byte arguments; the
# first return may stand well after the start: the common read runs inline
# in the export.  x86-64 has one calling convention, in which the caller
# removes the arguments.
if(ARCH STREQUAL "i686")
  foreach(entry IN LISTS starts)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 ordinal)
    list(GET entry 1 start)
    math(EXPR stop "${start} + 4096")
    execute_process(COMMAND ${OBJDUMP} -d --start-address=${start} --stop-address=${stop} ${DLL}
                    OUTPUT_VARIABLE code)
    string(REGEX MATCH "\tret[^\n]*" first_ret "${code}")
    if(NOT first_ret MATCHES "ret +\\$0x14")
      message(FATAL_ERROR "export ${ordinal} does not return with ret $0x14: '${first_ret}'")
    endif()
  endforeach()
  message(STATUS "all six exports pop their 20 bytes of arguments")

  # A 32-bit caller's stack is aligned to 4 bytes only.  The code that runs
  # on it as it is (api/exports.cpp: the exports, the table, held and entry
  # paths, in the exports' object OBJECT) touches the stack with no SSE
  # operation that needs 16-byte alignment, only with the unaligned moves,
  # and calls nothing but each other and the functions that align the stack
  # on entry (GeneralPath, GeneralPathOfKey, HeldFallBack, HeldAnyShape,
  # ReadOtherLeaf, RoutedPath, CopyLongStored).
  execute_process(COMMAND ${OBJDUMP} -dr --no-show-raw-insn ${OBJECT} OUTPUT_VARIABLE object_code
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${OBJECT}")
  endif()
  set(on_callers_stack "KVZ_Access[A-Za-z]+DataBase@20|_GLOBAL__N_19TablePathE|_GLOBAL__N_19EntryPathE|_GLOBAL__N_18HeldPathE")
  set(may_call "${on_callers_stack}|_GLOBAL__N_111GeneralPathI|_GLOBAL__N_116GeneralPathOfKeyE|_GLOBAL__N_112HeldFallBackE|_GLOBAL__N_112HeldAnyShapeE|_GLOBAL__N_113ReadOtherLeafE|_GLOBAL__N_110RoutedPathE|kvz14CopyLongStoredE")
  set(unaligned "movups|movupd|movdqu|movq|movd|movss|movsd|movlps|movhps|movlpd|movhpd")
  string(REGEX MATCHALL "[0-9a-f]+ <[^>\n]+>:\n([^\n]+\n)*" functions "${object_code}")
  set(checked 0)
  foreach(function IN LISTS functions)
    string(REGEX MATCH "^[0-9a-f]+ <([^>\n]+)>:" _ "${function}")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "${on_callers_stack}")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    string(REGEX MATCHALL "\t[a-z0-9]+ +[^\n]*%xmm[^\n]*" vector_lines "${function}")
    foreach(line IN LISTS vector_lines)
      if(line MATCHES "\\(%e[sb]p" AND NOT line MATCHES "^\t(${unaligned}) ")
        message(FATAL_ERROR "${name} runs on the caller's stack but needs it aligned: '${line}'")
      endif()
    endforeach()
    string(REGEX MATCHALL "DISP32[ \t]+[^\n]+" calls "${function}")
    foreach(call IN LISTS calls)
      if(NOT call MATCHES "${may_call}")
        message(FATAL_ERROR "${name} runs on the caller's stack and calls '${call}', which does "
                            "not align it: call through GeneralPathOfKey or ReadOtherLeaf")
      endif()
    endforeach()
  endforeach()
  if(NOT checked EQUAL 9)
    message(FATAL_ERROR "expected the six exports, the table, held and entry paths in "
                        "${OBJECT}, found ${checked}")
  endif()
  message(STATUS "the code on the caller's stack needs no alignment and calls only aligning entries")
endif()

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
