# SPDX-License-Identifier: MIT
# Each man page renders without a warning from man and groff, lexgrog
# (which man-db's mandb indexes with) reads its NAME section as the page's
# name and summary, and its title names the project's version.
#
#   cmake -DPAGES="kvzq.1;..." -DEXPECT="kvzq;..." -DVERSION=0.1.0 -P check_man_pages.cmake
cmake_minimum_required(VERSION 3.25)
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
foreach(page name IN ZIP_LISTS PAGES EXPECT)
  file(STRINGS ${page} title REGEX "^\\.TH ")
  if(NOT title MATCHES " \"kvzmodel ${VERSION}\" ")
    message(FATAL_ERROR "${page}: the title '${title}' does not name kvzmodel ${VERSION}")
  endif()
  execute_process(COMMAND man --warnings -l ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${page}: status ${status}\n${warnings}")
  endif()
  if(NOT text MATCHES "NAME\n +${name} - ")
    message(FATAL_ERROR "man -l ${page} shows no NAME section of ${name}:\n${text}")
  endif()
  execute_process(COMMAND groff -ww -z -man ${page} RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -ww -z -man ${page}: status ${status}\n${warnings}")
  endif()
  execute_process(COMMAND lexgrog ${page} RESULT_VARIABLE status OUTPUT_VARIABLE names)
  if(NOT status EQUAL 0 OR NOT names MATCHES ": \"${name} - [^\"]+\"")
    message(FATAL_ERROR "lexgrog ${page}: status ${status}: ${names}")
  endif()
endforeach()
