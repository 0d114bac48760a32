# SPDX-License-Identifier: MIT
# Installs the build into a prefix of its own (cmake --install --prefix) and
# proves the installed tree from outside the build: every file where
# GNUInstallDirs puts it, the library's SONAME, a C++ caller built through
# find_package(kvzmodel) and a C caller built with the flags of
# `pkg-config kvzmodel`, each run against the installed library, and the
# installed kvzq answering.
#
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE=... -DLIBDIR=lib -DSOVERSION=1
#         -DCC=... -DCXX=... -DREADELF=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${LIBDIR}/libkvzmodel.so.${SOVERSION}.0.0
  ${LIBDIR}/libkvzmodel.so.${SOVERSION}
  ${LIBDIR}/libkvzmodel.so
  include/kvzmodel.h
  include/kvzmodel_host.h
  ${LIBDIR}/cmake/kvzmodel/kvzmodelConfig.cmake
  ${LIBDIR}/cmake/kvzmodel/kvzmodelConfigVersion.cmake
  ${LIBDIR}/cmake/kvzmodel/kvzmodelTargets.cmake
  ${LIBDIR}/pkgconfig/kvzmodel.pc
  bin/kvzq
  bin/kvzc
  share/man/man1/kvzq.1.gz
  share/man/man1/kvzc.1.gz
  share/man/man5/kvz.5.gz
  share/bash-completion/completions/kvzq
  share/bash-completion/completions/kvzc
  share/zsh/site-functions/_kvzq
  share/zsh/site-functions/_kvzc
  share/vim/vimfiles/syntax/kvz.vim
  share/vim/vimfiles/ftdetect/kvz.vim
  share/kvzmodel/editors/kvz.tmLanguage.json
  share/doc/kvzmodel/README.md
  share/doc/kvzmodel/LICENSE
  share/doc/kvzmodel/kvzq.md
  share/doc/kvzmodel/description-language.md)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The Debian packages' own files come only with a component asked by name.
foreach(absent share/doc/kvzmodel-tools share/doc/libkvzmodel${SOVERSION} share/zsh/vendor-completions)
  if(EXISTS ${prefix}/${absent})
    message(FATAL_ERROR "installed without a component asked for: ${absent}")
  endif()
endforeach()
if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/libkvzmodel.so OR
   NOT IS_SYMLINK ${prefix}/${LIBDIR}/libkvzmodel.so.${SOVERSION})
  message(FATAL_ERROR "libkvzmodel.so and libkvzmodel.so.${SOVERSION} are not links")
endif()
run(${READELF} -d ${prefix}/${LIBDIR}/libkvzmodel.so.${SOVERSION}.0.0)
if(NOT run_output MATCHES "\\(SONAME\\)[^\n]*\\[libkvzmodel\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "the library's SONAME is not libkvzmodel.so.${SOVERSION}:\n${run_output}")
endif()

# The C++ caller through the CMake package, found by CMAKE_PREFIX_PATH only
# (no package registry, no build tree).
set(cxx_build ${WORK}/consumer-cxx)
run(${CMAKE_COMMAND} -S ${SOURCE}/consumers/cxx -B ${cxx_build} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${cxx_build})
run(${cxx_build}/consumer_cxx)
message(STATUS "C++ caller (find_package): ${run_output}")
run(${READELF} -d ${cxx_build}/consumer_cxx)
if(NOT run_output MATCHES "\\(NEEDED\\)[^\n]*\\[libkvzmodel\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "the C++ caller does not need libkvzmodel.so.${SOVERSION}:\n${run_output}")
endif()
# find_package refuses a version that the installed one does not give.
file(WRITE ${WORK}/version-2/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(v NONE)\nfind_package(kvzmodel 2 REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/version-2 -B ${WORK}/version-2/build
                        -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(kvzmodel 2) found the installed version")
endif()

# The C caller with pkg-config's flags, nothing else.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
run(pkg-config --modversion kvzmodel)
message(STATUS "pkg-config kvzmodel: ${run_output}")
run(pkg-config --cflags kvzmodel)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run(pkg-config --libs kvzmodel)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run(${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror ${cflags} ${SOURCE}/consumers/c/consumer.c
    ${libs} -o ${WORK}/consumer_c)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run(${WORK}/consumer_c)
message(STATUS "C caller (pkg-config): ${run_output}")

# The installed kvzq answers from the model built into it.
run(${prefix}/bin/kvzq root 0x0002)
if(NOT run_output MATCHES "DB_OK \\(0\\), size 10")
  message(FATAL_ERROR "the installed kvzq: ${run_output}")
endif()
file(REMOVE_RECURSE ${WORK})
