# SPDX-License-Identifier: MIT
# The Windows build's install: cmake --install into a prefix of the test's
# own puts the stripped DLL and its debug file in bin/, the import library
# in lib/, the header, the CMake package and kvzmodel.pc; a C++ caller built
# with the same cross toolchain finds the package (find_package(kvzmodel))
# and links against the import library, and a C caller links with the
# flags of kvzmodel.pc.  (The DLL is loaded and called under Wine by the
# tests in tests/windows.)
#
#   cmake -DBUILD_DIR=... -DWORK=... -DSOURCE=... -DTOOLCHAIN=... -DOBJDUMP=...
#         -DCC=... -P check_install_windows.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/kvzmodel.dll bin/kvzmodel.dll.debug lib/libkvzmodel.dll.a include/kvzmodel.h
             lib/cmake/kvzmodel/kvzmodelConfig.cmake
             lib/cmake/kvzmodel/kvzmodelConfigVersion.cmake
             lib/cmake/kvzmodel/kvzmodelTargets.cmake lib/pkgconfig/kvzmodel.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed DLL is the stripped one that names its debug file.
run(${OBJDUMP} -h ${prefix}/bin/kvzmodel.dll)
if(NOT run_output MATCHES "\\.gnu_debuglink" OR run_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "the installed DLL is not the stripped one with a debug link:\n${run_output}")
endif()

set(cxx_build ${WORK}/consumer-cxx)
# The toolchain searches packages only below its sysroot; the package's
# directory, given, is taken as it is.
run(${CMAKE_COMMAND} -S ${SOURCE}/consumers/cxx -B ${cxx_build} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -Dkvzmodel_DIR=${prefix}/lib/cmake/kvzmodel -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${cxx_build})
run(${OBJDUMP} -p ${cxx_build}/consumer_cxx.exe)
if(NOT run_output MATCHES "DLL Name: kvzmodel\\.dll")
  message(FATAL_ERROR "the C++ caller does not import kvzmodel.dll:\n${run_output}")
endif()

# kvzmodel.pc as pkg-config reads it for this prefix.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs kvzmodel)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run(${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror ${SOURCE}/consumers/c/consumer.c ${flags}
    -o ${WORK}/consumer_c.exe)
run(${OBJDUMP} -p ${WORK}/consumer_c.exe)
if(NOT run_output MATCHES "DLL Name: kvzmodel\\.dll")
  message(FATAL_ERROR "the C caller does not import kvzmodel.dll:\n${run_output}")
endif()
file(REMOVE_RECURSE ${WORK})
