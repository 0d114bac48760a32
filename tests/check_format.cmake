# SPDX-License-Identifier: MIT
# Checks that every C and C++ source of the project keeps the layout of
# .clang-format, with the one clang-format version that scripts/install-deps
# installs (another version lays some constructs out differently).
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/include/*.h
  ${SOURCE_DIR}/api/*.cpp ${SOURCE_DIR}/api/*.h
  ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h
  ${SOURCE_DIR}/computed/*.cpp ${SOURCE_DIR}/computed/*.h
  ${SOURCE_DIR}/drv/*.cpp ${SOURCE_DIR}/drv/*.h
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.c
  ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.c
  ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h
  ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
  RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sources out of layout (run clang-format -i on them):\n${out}")
endif()

# Every source says its licence on its first line.
set(_unlicensed)
foreach(_source IN LISTS sources)
  file(STRINGS ${_source} _first LIMIT_COUNT 1)
  if(NOT _first MATCHES "SPDX-License-Identifier: MIT")
    list(APPEND _unlicensed ${_source})
  endif()
endforeach()
if(_unlicensed)
  string(REPLACE ";" "\n  " _unlicensed "${_unlicensed}")
  message(FATAL_ERROR "sources without the licence line \"// SPDX-License-Identifier: MIT\":\n  ${_unlicensed}")
endif()
