# The Debian packages, made by `cpack -G DEB` from a build configured with
# PINSCRIBE_DEB=ON and CMAKE_INSTALL_PREFIX=/usr (scripts/release.sh does both).
# One package per install component:
#   lib    -> libpinscribe1      the shared library
#   dev    -> libpinscribe-dev   headers, CMake package, pkg-config file, the .so link
#   cli    -> pinscribe          the command, its manual page, bash completion
#   python -> python3-pinscribe  the Python package (with PINSCRIBE_INSTALL_PYTHON)
# Depends on system libraries come from dpkg-shlibdeps; those between our own packages
# are pinned to this very version, since they are built and shipped together.

set(PINSCRIBE_DEB_MAINTAINER "PinScribe developers <pinscribe@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian packages")
set(PINSCRIBE_DEB_PACKAGES libpinscribe1 libpinscribe-dev pinscribe)
if(PINSCRIBE_INSTALL_PYTHON)
  list(APPEND PINSCRIBE_DEB_PACKAGES python3-pinscribe)
endif()

# Every package carries its copyright file and a changelog, as Debian policy asks.
string(TIMESTAMP PINSCRIBE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
          > ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(pinscribe_deb_changelog ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
set(components lib dev cli python)
foreach(component package IN ZIP_LISTS components PINSCRIBE_DEB_PACKAGES)
  if(package)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
                  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pinscribe)
set(CPACK_PACKAGE_VENDOR "PinScribe")
set(CPACK_PACKAGE_CONTACT "${PINSCRIBE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL lib dev cli)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PINSCRIBE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The command links libpinscribe.so.1 of this build, which no installed package provides
# yet: found here, dpkg-shlibdeps takes it as private and leaves its Depends to us.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(pinned "libpinscribe1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libpinscribe1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# A shlibs file for the hosts' own packages, and the ldconfig cache renewed on install
# and removal.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_COMPONENT_LIB_DESCRIPTION "streaming writer of KML 2.2 point files - shared library
PinScribe writes KML 2.2 point files, the placemark format that Google Earth
reads, in constant memory. This package holds the shared library, with two
faces: the eight operations of a C++ host, which report failures as
exceptions, and the pinscribe_* C API of writers and status codes.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpinscribe-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${pinned}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "streaming writer of KML 2.2 point files - development files
PinScribe writes KML 2.2 point files, the placemark format that Google Earth
reads, in constant memory. This package holds what a host is built with:
the headers pinscribe/pinscribe.h and pinscribe/writer.h, the CMake package
(find_package(PinScribe)) and the pkg-config file.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME pinscribe)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
# --crs loads PROJ on demand, out of dpkg-shlibdeps' sight: its package is named here.
find_package(PROJ CONFIG QUIET)
if(PROJ_FOUND)
  get_target_property(proj_file PROJ::proj LOCATION)
  execute_process(COMMAND dpkg-query -S ${proj_file} OUTPUT_VARIABLE proj_owner ERROR_QUIET)
  string(REGEX MATCH "^[^:]+" proj_package "${proj_owner}")
endif()
if(proj_package)
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${pinned}, ${proj_package}")
else()
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${pinned}")
endif()
# Geodata files load GDAL on demand too; the command works without it, and says what to
# install when a run meets such a file: recommended, which apt installs by default.
# (cairo, for the legend image and --icon-by's shapes, the command links: a dependency.)
find_package(GDAL CONFIG QUIET)
if(GDAL_FOUND)
  get_target_property(gdal_file GDAL::GDAL LOCATION)
  execute_process(COMMAND dpkg-query -S ${gdal_file} OUTPUT_VARIABLE gdal_owner ERROR_QUIET)
  string(REGEX MATCH "^[^:]+" gdal_package "${gdal_owner}")
  if(gdal_package)
    set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "${gdal_package}")
  endif()
endif()
set(CPACK_COMPONENT_CLI_DESCRIPTION "convert CSV and TSV tables of points to KML
pinscribe turns a table of points with a header row into a KML 2.2 file
that Google Earth opens: names, styles and colours, descriptions, folders,
escaping for XML, and a file replaced whole or not at all.")

if(PINSCRIBE_INSTALL_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-pinscribe)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${pinned}, python3 (>= 3.11)")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "streaming writer of KML 2.2 point files - Python 3
PinScribe writes KML 2.2 point files, the placemark format that Google Earth
reads, in constant memory. This package holds the Python module pinscribe,
pure Python over the library's C API: documents as context managers, rows
from tuples, mappings, pandas or __geo_interface__, and exceptions by kind.")
endif()

include(CPack)
