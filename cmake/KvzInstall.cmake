# SPDX-License-Identifier: MIT
# What `cmake --install` puts where (GNUInstallDirs), the files that let a
# caller's build find the library (a CMake package, kvzmodel::kvzmodel, and a
# pkg-config file, kvzmodel.pc), and the Debian packages that cpack makes of
# the same rules.
#
# Components:
#   runtime      the shared library (libkvzmodel.so.1), or the DLL
#   development  the headers, the link name, the CMake package, kvzmodel.pc
#   tools        kvzq, kvzc, their man pages and shell completions, the .kvz
#                editor files
#   doc          the README, the licence and docs/, in DOCDIR
#   zsh          the zsh completions, in zsh's site-functions
# The Debian packages take runtime, development and tools; their own
# layout (docs and copyright in /usr/share/doc/PACKAGE, zsh's
# vendor-completions) is installed only when a component is installed by
# name, which cpack does and a plain `cmake --install` does not.
include(CMakePackageConfigHelpers)

# Installing and packaging take what the build made and build nothing
# themselves (cmake --install never does): cpack, which the package test
# runs beside the other tests, must not relink what those tests run.
# Build first: cmake --build, then cmake --install or cpack.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KVZ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvzmodel)

# ---- the library and its headers ------------------------------------------------
if(WIN32)
  install(TARGETS kvzmodel EXPORT kvzmodelTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The debug information of the stripped DLL, beside it, where a debugger
  # that follows its .gnu_debuglink looks.
  install(FILES $<TARGET_FILE:kvzmodel>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT runtime)
  install(FILES include/kvzmodel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)
else()
  # A shared library is read, never run: mode 644, as Debian installs them.
  install(TARGETS kvzmodel EXPORT kvzmodelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES include/kvzmodel.h include/kvzmodel_host.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
endif()

# ---- the CMake package: find_package(kvzmodel) gives kvzmodel::kvzmodel ----------
install(EXPORT kvzmodelTargets NAMESPACE kvzmodel:: DESTINATION ${KVZ_CMAKE_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kvzmodelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/kvzmodelConfig.cmake
  INSTALL_DESTINATION ${KVZ_CMAKE_PACKAGE_DIR})
# Releases of one major version keep the exports' signatures and the
# context record.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/kvzmodelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/kvzmodelConfig.cmake
              ${PROJECT_BINARY_DIR}/package/kvzmodelConfigVersion.cmake
        DESTINATION ${KVZ_CMAKE_PACKAGE_DIR} COMPONENT development)

# ---- pkg-config: kvzmodel.pc -------------------------------------------------------
# The prefix is found from the file's own place (${pcfiledir}), so that the
# installed tree may be moved, as the CMake package may.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KVZ_PC_PREFIX_FROM_DIR /root/${_pc_dir} /root)
string(REGEX REPLACE "/$" "" KVZ_PC_PREFIX_FROM_DIR "${KVZ_PC_PREFIX_FROM_DIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kvzmodel.pc.in ${PROJECT_BINARY_DIR}/package/kvzmodel.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/kvzmodel.pc DESTINATION ${_pc_dir}
        COMPONENT development)

if(CMAKE_CROSSCOMPILING)
  # The Windows builds install the DLL, its debug file, the import library
  # and the header; the tools are the host build's.
  return()
endif()

# ---- the tools -----------------------------------------------------------------------
install(TARGETS kvzq kvzc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# Man pages, compressed as Debian's policy and man-db expect them (-n: no
# name or time stamp in the file, so that two builds give the same bytes).
set(_man_pages kvzq.1 kvzc.1 kvz.5)
set(_man_outputs)
foreach(_page IN LISTS _man_pages)
  set(_out ${PROJECT_BINARY_DIR}/man/${_page}.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${_page} > ${_out}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${_page}
    COMMENT "Compressing the man page ${_page}")
  list(APPEND _man_outputs ${_out})
  string(REGEX REPLACE ".*\\." "" _section ${_page})
  install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section} COMPONENT tools)
endforeach()
set(_changelog ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(kvz_install_files ALL DEPENDS ${_man_outputs} ${_changelog})

# Shell completions, in the directories the shells read by themselves.
install(FILES tools/completion/kvzq.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kvzq COMPONENT tools)
install(FILES tools/completion/kvzc.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kvzc COMPONENT tools)
install(FILES tools/completion/_kvzq tools/completion/_kvzc
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT zsh)
install(FILES tools/completion/_kvzq tools/completion/_kvzc
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tools
        EXCLUDE_FROM_ALL)

# Editor support for .kvz: Vim's syntax and file-type detection where Vim's
# system-wide runtime path reads them; the TextMate grammar for editors that
# are given it (VS Code, ...).
install(FILES editors/vim/syntax/kvz.vim DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/syntax
        COMPONENT tools)
install(FILES editors/vim/ftdetect/kvz.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/ftdetect COMPONENT tools)
install(FILES editors/kvz.tmLanguage.json DESTINATION ${CMAKE_INSTALL_DATADIR}/kvzmodel/editors
        COMPONENT tools)

# ---- documentation -----------------------------------------------------------------
file(GLOB _kvz_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES README.md LICENSE ${_kvz_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# Each Debian package's own /usr/share/doc/PACKAGE: its copyright and
# changelog; the tools' package also the README and docs/.
set(KVZ_DEB_RUNTIME_PACKAGE libkvzmodel${KVZ_SOVERSION})
set(KVZ_DEB_DEVELOPMENT_PACKAGE libkvzmodel-dev)
set(KVZ_DEB_TOOLS_PACKAGE kvzmodel-tools)
foreach(_component runtime development tools)
  string(TOUPPER ${_component} _upper)
  set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KVZ_DEB_${_upper}_PACKAGE})
  install(FILES cmake/debian/copyright ${_changelog} DESTINATION ${_doc} COMPONENT ${_component}
          EXCLUDE_FROM_ALL)
endforeach()
install(FILES README.md ${_kvz_docs}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KVZ_DEB_TOOLS_PACKAGE}
        COMPONENT tools EXCLUDE_FROM_ALL)

include(cmake/KvzPackage.cmake)
