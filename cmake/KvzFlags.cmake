# SPDX-License-Identifier: MIT
# Compile settings shared by every target of the project.
function(kvz_warnings target)
  # Every conversion that may change a number's value or sign is written
  # out, and C++ code uses the named casts.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion
                                           $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -Werror)
  # GCC 12 at -O3 reports overlaps and overflows inside the standard
  # library's own string and vector code that cannot happen (GCC bugs
  # 105329 and 105651); they are false positives of that compiler only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
endfunction()

# Library code: no exceptions, no run-time type information, nothing visible
# outside the shared object but what is marked for export.
function(kvz_library_flags target)
  kvz_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  # 32-bit Windows unwinds by frames, not by tables: without exceptions the
  # library's code needs no .eh_frame, whose references would keep every
  # function in the DLL that the exports never reach (the debug file has
  # .debug_frame for debuggers).  x86-64 Windows requires its unwind tables.
  #
  # Its callers' stack is aligned to 4 bytes only.  The library's functions
  # are compiled for a 16-byte aligned stack, so that a function with vector
  # code does not align its frame anew; the exports reach them only through
  # functions that align the stack on entry (api/exports.cpp).
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables
                                             -mincoming-stack-boundary=4)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()

# Damage points (engine/damage.h) record where they are met in every build
# type but Release, the one that ships; in Release they are a plain DB_ERROR.
# Set for the whole tree, so that every translation unit that inlines the
# engine's headers sees the same definition.
add_compile_definitions($<$<NOT:$<CONFIG:Release>>:KVZ_RECORD_DAMAGE>)
