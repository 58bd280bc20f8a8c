# Installation of the programs, their manual pages, the README, the licence and the example
# pair, and the Debian package and tarball that CPack builds from them (`make install`,
# `make package`).
#
# The documentation goes to share/doc/stereo-toolkit, the Debian package's own directory.
set(CMAKE_INSTALL_DOCDIR "share/doc/stereo-toolkit"
    CACHE PATH "Documentation root (DATAROOTDIR/doc/stereo-toolkit)")
include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "The stereo toolkit developers <stereo-toolkit@example.org>")

set(installed_programs tolvane quirel)
if(TARGET ravlin)
  list(APPEND installed_programs ravlin)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the Debian changelog are compressed with gzip -9n (no name, no time stamp,
# so the package is reproducible) when gzip is there, and installed as they are otherwise.
find_program(GZIP_PROGRAM gzip)
# Sets OUTPUT_VARIABLE to the file to install for SOURCE: BUILD_NAME.gz in the build tree, made
# by the target compressed_documents, or SOURCE itself without gzip.
set(compressed_documents)
function(compressed_copy source build_name output_variable)
  if(NOT GZIP_PROGRAM)
    set(${output_variable} ${source} PARENT_SCOPE)
    return()
  endif()
  set(copy ${CMAKE_BINARY_DIR}/compressed/${build_name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_PROGRAM} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${build_name}"
    VERBATIM)
  set(compressed_documents ${compressed_documents} ${copy}.gz PARENT_SCOPE)
  set(${output_variable} ${copy}.gz PARENT_SCOPE)
endfunction()

# Manual pages: every man/*.1.
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(installed_manual_pages)
foreach(page ${manual_pages})
  get_filename_component(page_name ${page} NAME)
  compressed_copy(${page} man/${page_name} installed)
  list(APPEND installed_manual_pages ${installed})
endforeach()
install(FILES ${installed_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence as a Debian copyright file (machine-readable format 1.0), made from LICENSE:
# its copyright line gives the Copyright field, the text from "Redistribution" on the licence
# paragraph, indented by one space with " ." for each empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "Copyright \\(c\\) ([0-9, -]*[0-9]),? ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR, HOLDER\"")
endif()
set(copyright_years ${CMAKE_MATCH_1})
set(copyright_holder ${CMAKE_MATCH_2})
string(FIND "${licence}" "Redistribution and use" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 licence_terms)
string(STRIP "${licence_terms}" licence_terms)
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# The Debian changelog; its latest entry is the package's version (the packages test checks).
compressed_copy(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog.Debian installed_changelog)
if(NOT GZIP_PROGRAM)
  set(changelog_rename RENAME changelog.Debian)
endif()
add_custom_target(compressed_documents ALL DEPENDS ${compressed_documents})

install(FILES README.md ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${installed_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} ${changelog_rename})
install(FILES
  examples/left.png
  examples/right.png
  examples/truth.png
  examples/tolvane_input.txt
  examples/quirel_input.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The directories that belong to the package alone, relative to the prefix: `make uninstall`
# removes them once it has left them without files (cmake/uninstall.cmake).
set(STEREO_PACKAGE_DIRECTORIES ${CMAKE_INSTALL_DOCDIR}
    CACHE INTERNAL "Installed directories of the package alone")

if(BUILD_TESTING)
  # Installs the build into a scratch prefix as `make install` does, checks the installed tree,
  # runs the installed programs on the installed example, and removes the tree again as
  # `make uninstall` does.
  add_test(NAME installed_tree
    COMMAND ${CMAKE_COMMAND}
      -D BUILD_DIR=${CMAKE_BINARY_DIR}
      -D PREFIX=${CMAKE_BINARY_DIR}/install-test
      -D BINDIR=${CMAKE_INSTALL_BINDIR}
      -D MANDIR=${CMAKE_INSTALL_MANDIR}
      -D DOCDIR=${CMAKE_INSTALL_DOCDIR}
      -D SCRIPT_DIR=${PROJECT_SOURCE_DIR}/cmake
      -P ${PROJECT_SOURCE_DIR}/tests/check_installed_tree.cmake)
  # Every manual page formats without a groff warning; skipped where groff is missing.
  add_test(NAME manual_pages_format
    COMMAND ${CMAKE_COMMAND} -D MAN_DIR=${PROJECT_SOURCE_DIR}/man
      -P ${PROJECT_SOURCE_DIR}/tests/check_manual_pages.cmake)
  set_tests_properties(manual_pages_format PROPERTIES SKIP_REGULAR_EXPRESSION "groff not found")
endif()

# Packages: `cpack -G DEB` in the build directory gives
# stereo-toolkit_<version>-<release>_<arch>.deb, `cpack -G TGZ` a tarball of the same tree.
set(CPACK_PACKAGE_NAME stereo-toolkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The stereo toolkit developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stereo matcher, disparity smoother and scorer for rectified image pairs")
set(CPACK_PACKAGE_DESCRIPTION
  "Console programs and a library for depth from rectified photo pairs.
tolvane computes a disparity map for each image of a rectified stereo pair with
a colour and gradient matching cost aggregated over a square window, marks the
pixels whose two disparities disagree, fills them from their row and smooths
them with a colour-guided weighted median. quirel smooths every pixel of an
8-bit disparity map with the same weighted median. Both read their settings
from a parameter file and read and write TIFF, PNG and JPEG images.
ravlin scores a disparity map against ground truth the way stereo benchmarks
do: the share of bad pixels at four error thresholds, the mean absolute and
RMS error, and a picture of the errors.
The toolkit also comes as a C++ and Python library.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)

# The Debian revision: with it the package is not a native one, and its changelog is
# changelog.Debian.gz. A new version starts again at 1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The Debian package alone also gets lintian's overrides (cmake/debian/lintian-overrides).
set(CPACK_STEREO_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_PROJECT_CONFIG_FILE ${CPACK_STEREO_DEBIAN_DIR}/cpack_generator_config.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the run-time libraries are named by hand (Debian 12).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libgcc-s1, libstdc++6, libtiff6, libpng16-16, libjpeg62-turbo")
endif()

# `make package_source`: the sources without build trees, outputs and fuzzing corpora.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES
  "^${PROJECT_SOURCE_DIR}/[.]git/"
  "^${PROJECT_SOURCE_DIR}/build[^/]*/"
  "^${PROJECT_SOURCE_DIR}/examples/out/"
  "^${PROJECT_SOURCE_DIR}/fuzz/corpus-run/")

include(CPack)

if(BUILD_TESTING)
  # Builds both packages in a scratch directory and checks them, with lintian where it is.
  add_test(NAME packages
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_packages.sh ${CMAKE_CPACK_COMMAND}
      ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set_tests_properties(packages PROPERTIES SKIP_RETURN_CODE 77)
  # Every install from the build tree writes its install_manifest.txt, which
  # install_and_record.cmake reads back.
  set_tests_properties(installed_tree packages PROPERTIES RESOURCE_LOCK build_tree_install)
endif()
