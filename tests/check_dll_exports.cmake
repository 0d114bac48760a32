# Checks the DLL's export table: exactly the six exports, undecorated, with
# ordinals 1 to 6.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}:\n${dump}")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]*" rows "${table}")
set(expected
  "1 KVZ_AccessRootDataBase" "2 KVZ_AccessDrvDataBase" "3 KVZ_AccessLMDataBase"
  "4 KVZ_AccessMntDataBase" "5 KVZ_AccessPADataBase" "6 KVZ_AccessSMDataBase")
set(found)
foreach(row IN LISTS rows)
  # objdump numbers the name pointers from 0; the ordinal is in the
  # "Export Address Table" and in "+base" form on newer binutils.
  if(row MATCHES "\\[ *([0-9]+)\\] +\\+?base\\[ *([0-9]+)\\] +[0-9a-fA-F]+ +(.+)$")
    list(APPEND found "${CMAKE_MATCH_2} ${CMAKE_MATCH_3}")
  elseif(row MATCHES "\\[ *([0-9]+)\\] +(.+)$")
    math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
    list(APPEND found "${ordinal} ${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "DLL exports differ.\nexpected: ${expected}\nfound:    ${found}\n${table}")
endif()
# The ordinal base must be 1.
if(NOT dump MATCHES "Ordinal Base[ \t]+1\n")
  message(FATAL_ERROR "ordinal base is not 1:\n${dump}")
endif()
message(STATUS "exports: ${found}")
