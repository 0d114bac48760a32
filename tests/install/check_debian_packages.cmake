# SPDX-License-Identifier: MIT
# Makes the Debian packages of the build with cpack in a directory of the
# test's own and checks them: the three packages and their control fields
# (names, sections, dependencies), the files each holds and that no file is
# in two, and lintian's verdict when lintian is installed (no error or
# warning; the tags it still gives at the informational level are printed).
#
#   cmake -DBUILD_DIR=... -DWORK=... -DVERSION=0.1.0 -DSOVERSION=1 -DLIBDIR=lib
#         [-DLINTIAN=lintian] -P check_debian_packages.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK})
run(dpkg --print-architecture)
string(STRIP "${run_output}" arch)
set(lib libkvzmodel${SOVERSION})
set(debian_version ${VERSION}-1)
set(libdir usr/${LIBDIR})

# package: section, dependencies that must be named, files it must hold
set(${lib}_section libs)
set(${lib}_depends "libc6")
set(${lib}_files
  ./${libdir}/libkvzmodel.so.${SOVERSION}
  ./${libdir}/libkvzmodel.so.${SOVERSION}.0.0
  ./usr/share/doc/${lib}/copyright
  ./usr/share/doc/${lib}/changelog.Debian.gz)
set(libkvzmodel-dev_section libdevel)
set(libkvzmodel-dev_depends "${lib} (= ${debian_version})")
set(libkvzmodel-dev_files
  ./${libdir}/libkvzmodel.so
  ./usr/include/kvzmodel.h
  ./usr/include/kvzmodel_host.h
  ./${libdir}/cmake/kvzmodel/kvzmodelConfig.cmake
  ./${libdir}/cmake/kvzmodel/kvzmodelConfigVersion.cmake
  ./${libdir}/cmake/kvzmodel/kvzmodelTargets.cmake
  ./${libdir}/pkgconfig/kvzmodel.pc
  ./usr/share/doc/libkvzmodel-dev/copyright
  ./usr/share/doc/libkvzmodel-dev/changelog.Debian.gz)
set(kvzmodel-tools_section utils)
set(kvzmodel-tools_depends "libc6;libstdc++6")
set(kvzmodel-tools_files
  ./usr/bin/kvzq
  ./usr/bin/kvzc
  ./usr/share/man/man1/kvzq.1.gz
  ./usr/share/man/man1/kvzc.1.gz
  ./usr/share/man/man5/kvz.5.gz
  ./usr/share/bash-completion/completions/kvzq
  ./usr/share/bash-completion/completions/kvzc
  ./usr/share/zsh/vendor-completions/_kvzq
  ./usr/share/zsh/vendor-completions/_kvzc
  ./usr/share/vim/vimfiles/syntax/kvz.vim
  ./usr/share/vim/vimfiles/ftdetect/kvz.vim
  ./usr/share/kvzmodel/editors/kvz.tmLanguage.json
  ./usr/share/doc/kvzmodel-tools/copyright
  ./usr/share/doc/kvzmodel-tools/changelog.Debian.gz
  ./usr/share/doc/kvzmodel-tools/README.md
  ./usr/share/doc/kvzmodel-tools/kvzq.md)

set(debs)
set(seen)
foreach(package ${lib} libkvzmodel-dev kvzmodel-tools)
  set(deb ${WORK}/${package}_${debian_version}_${arch}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB made ${WORK}/*.deb)
    message(FATAL_ERROR "cpack made no ${deb}; it made: ${made}")
  endif()
  list(APPEND debs ${deb})
  foreach(field Package Version Section Architecture Maintainer Description)
    run(dpkg-deb --field ${deb} ${field})
    string(STRIP "${run_output}" value)
    set(${field} "${value}")
    if(value STREQUAL "")
      message(FATAL_ERROR "${deb}: no ${field} field")
    endif()
  endforeach()
  if(NOT Package STREQUAL package OR NOT Version STREQUAL debian_version OR
     NOT Section STREQUAL ${package}_section)
    message(FATAL_ERROR "${deb}: Package ${Package}, Version ${Version}, Section ${Section}")
  endif()
  run(dpkg-deb --field ${deb} Depends)
  set(depends "${run_output}")
  foreach(dependency IN LISTS ${package}_depends)
    string(REGEX REPLACE "([().+])" "\\\\\\1" pattern "${dependency}")
    if(NOT depends MATCHES "(^|, )${pattern}")
      message(FATAL_ERROR "${deb}: Depends '${depends}' names no ${dependency}")
    endif()
  endforeach()

  run(dpkg-deb --contents ${deb})
  string(REGEX REPLACE "\n$" "" listing "${run_output}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(files)
  foreach(line IN LISTS listing)
    # mode owner/group size date time path [-> target]
    if(line MATCHES "^(.)[^ ]+ +root/root +[0-9]+ [0-9-]+ [0-9:]+ (\\./[^ ]*)")
      if(NOT CMAKE_MATCH_1 STREQUAL "d")
        list(APPEND files ${CMAKE_MATCH_2})
      endif()
    else()
      message(FATAL_ERROR "${deb}: a member not owned by root or not understood: ${line}")
    endif()
  endforeach()
  foreach(file IN LISTS ${package}_files)
    if(NOT file IN_LIST files)
      message(FATAL_ERROR "${deb} lacks ${file}; it holds:\n${run_output}")
    endif()
  endforeach()
  foreach(file IN LISTS files)
    if(file IN_LIST seen)
      message(FATAL_ERROR "${file} is in two packages (the second: ${package})")
    endif()
    list(APPEND seen ${file})
  endforeach()
  message(STATUS "${package}: ${Section}, Depends: ${depends}")
endforeach()

# The library package tells dpkg-shlibdeps of its callers what to depend on,
# and runs ldconfig when it is installed or removed.
run(dpkg-deb --ctrl-tarfile ${WORK}/${lib}_${debian_version}_${arch}.deb)
file(MAKE_DIRECTORY ${WORK}/control)
run(dpkg-deb --control ${WORK}/${lib}_${debian_version}_${arch}.deb ${WORK}/control)
file(READ ${WORK}/control/shlibs shlibs)
if(NOT shlibs MATCHES "^libkvzmodel ${SOVERSION} ${lib} \\(= ${debian_version}\\)")
  message(FATAL_ERROR "the shlibs file of ${lib}: ${shlibs}")
endif()
file(READ ${WORK}/control/triggers triggers)
if(NOT triggers MATCHES "activate-noawait ldconfig")
  message(FATAL_ERROR "${lib} does not trigger ldconfig: ${triggers}")
endif()

if(LINTIAN)
  # lintian of the three: no error and no warning.  The packages are not
  # uploaded to Debian's archive, so no bug of the archive's (an intent to
  # package) is closed by their first changelog entry.
  execute_process(COMMAND ${LINTIAN} --no-cfg --display-info
                          --suppress-tags initial-upload-closes-no-bugs ${debs}
                  RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE err)
  string(REPLACE "running with root privileges is not recommended!\n" "" err "${err}")
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" faults "${tags}")
  if(faults OR NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "lintian (status ${status}):\n${tags}\n${err}")
  endif()
  message(STATUS "lintian: no error or warning; the rest:\n${tags}")
else()
  message(STATUS "lintian is not installed: the packages' policy is not checked")
endif()
file(REMOVE_RECURSE ${WORK})
