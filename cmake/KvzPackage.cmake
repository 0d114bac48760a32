# SPDX-License-Identifier: MIT
# Debian packages of the host build, made by cpack from the install rules
# (cmake/KvzInstall.cmake):
#
#   libkvzmodel1     the shared library, libkvzmodel.so.1 (section libs)
#   libkvzmodel-dev  headers, the link name libkvzmodel.so, the CMake package
#                    and kvzmodel.pc (section libdevel)
#   kvzmodel-tools   kvzq and kvzc, their man pages and completions, the .kvz
#                    editor files, the documentation (section utils)
#
#   cpack --config build/host/CPackConfig.cmake -B /tmp/packages
#
# The dependencies on the C and C++ run-times come from dpkg-shlibdeps; the
# library package carries a shlibs file and the ldconfig trigger.
set(KVZ_DEB_MAINTAINER "kvzmodel developers <dev@kvzmodel.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvzmodel)
set(CPACK_PACKAGE_VENDOR "The kvzmodel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVZ_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file and the ldconfig trigger of a package with a shared
# library (only the library's package has one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# The library's package updates the loader's cache through dpkg's ldconfig
# trigger, as Debian's policy asks, instead of the ldconfig calls that cpack
# would write into postinst and postrm: cpack writes neither script when the
# list names one of that name, and copies nothing for a file that does not
# exist (cmake/debian/no-maintainer-script/ holds none).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_SOURCE_DIR}/cmake/debian/no-maintainer-script/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/no-maintainer-script/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KVZ_DEB_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "printer model library
The model of one inkjet printer that its driver, language monitor,
maintenance utility, status monitor and PA client ask, one 16-bit key at a
time, each through the export of its own data base.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KVZ_DEB_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KVZ_DEB_RUNTIME_PACKAGE} (= ${_deb_version})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "printer model library - development files
The model of one inkjet printer that its driver, language monitor,
maintenance utility, status monitor and PA client ask, one 16-bit key at a
time, each through the export of its own data base.

This package holds the headers, the CMake package (find_package(kvzmodel))
and the pkg-config file (kvzmodel.pc).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KVZ_DEB_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# kvzq diff and --image read revisions of data/ with git; kvzq tree --dot
# writes what Graphviz's dot draws.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "git, graphviz")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "printer model library - query tool and description compiler
The model of one inkjet printer that its driver, language monitor,
maintenance utility, status monitor and PA client ask, one 16-bit key at a
time, each through the export of its own data base.

This package holds kvzq, which asks the model a question and shows the
decoded answer and why it was chosen, and kvzc, which compiles model
descriptions (.kvz files); their manual pages and bash and zsh
completions, and syntax files of the description language for Vim and
for editors that read TextMate grammars.")

include(CPack)
