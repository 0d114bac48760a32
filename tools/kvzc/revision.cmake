# SPDX-License-Identifier: MIT
# The version line of the tools (kvzc --version, kvzq --version): the
# project's version and, when the sources are a git checkout, the revision
# they were built from.
#
# Included, kvz_revision_header(TARGET VERSION) adds a target that runs on
# every build and writes generated/kvz_revision.h (KVZ_VERSION and
# KVZ_REVISION), rewritten only when what it says changes, so that a build
# without a new commit or edit compiles nothing again; TARGET may then
# include "kvz_revision.h".  Run as a script (cmake -P) it writes the header:
# -DVERSION=... -DSOURCE_DIR=... -DOUTPUT=....

if(CMAKE_SCRIPT_MODE_FILE)
  set(_revision "")
  find_program(_git git)
  if(_git)
    # Only a checkout of these sources counts: an unpacked source tree that
    # lies inside some other repository has no revision of its own.
    execute_process(COMMAND ${_git} -C ${SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE _top RESULT_VARIABLE _status ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_status EQUAL 0)
      file(REAL_PATH "${_top}" _top)
      file(REAL_PATH "${SOURCE_DIR}" _source)
      if(_top STREQUAL _source)
        execute_process(COMMAND ${_git} -C ${SOURCE_DIR} describe --always --dirty
                        OUTPUT_VARIABLE _revision RESULT_VARIABLE _status ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT _status EQUAL 0)
          set(_revision "")
        endif()
      endif()
    endif()
  endif()
  # A revision is letters, digits, '-', '.' and '_' (a tag's name may hold
  # others): anything else is left out of the C string.
  string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" _revision "${_revision}")
  set(_text "// Written by tools/kvzc/revision.cmake at build time.\n"
            "#define KVZ_VERSION \"${VERSION}\"\n"
            "#define KVZ_REVISION \"${_revision}\"  // empty outside a git checkout\n")
  string(JOIN "" _text ${_text})
  file(WRITE ${OUTPUT}.new "${_text}")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

function(kvz_revision_header target version)
  set(_dir ${CMAKE_BINARY_DIR}/generated/revision)
  set(_header ${_dir}/kvz_revision.h)
  set(_script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  get_filename_component(_root ${_script}/../../.. ABSOLUTE)
  if(NOT TARGET kvz_revision)
    add_custom_target(kvz_revision
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${CMAKE_COMMAND} -DVERSION=${version} -DSOURCE_DIR=${_root} -DOUTPUT=${_header}
              -P ${_script}
      BYPRODUCTS ${_header}
      COMMENT "The tools' version and git revision"
      VERBATIM)
  endif()
  add_dependencies(${target} kvz_revision)
  target_include_directories(${target} PRIVATE ${_dir})
endfunction()
