# Installation of the programs, their manual pages, the README and the example pair, and the
# Debian package and tarball that CPack builds from them (`make install`, `make package`).
#
# The documentation goes to share/doc/stereo-toolkit, the Debian package's own directory.
set(CMAKE_INSTALL_DOCDIR "share/doc/stereo-toolkit"
    CACHE PATH "Documentation root (DATAROOTDIR/doc/stereo-toolkit)")
include(GNUInstallDirs)

set(installed_programs tolvane quirel)
if(TARGET ravlin)
  list(APPEND installed_programs ravlin)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: every man/*.1, compressed with gzip -9n (no name, no time stamp, so the
# package is reproducible) when gzip is there, as they are otherwise.
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(installed_manual_pages)
  foreach(page ${manual_pages})
    get_filename_component(page_name ${page} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${CMAKE_BINARY_DIR}/man/${page_name}
      COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/man/${page_name}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${page_name}"
      VERBATIM)
    list(APPEND installed_manual_pages ${compressed})
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${installed_manual_pages})
else()
  set(installed_manual_pages ${manual_pages})
endif()
install(FILES ${installed_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  examples/left.png
  examples/right.png
  examples/truth.png
  examples/tolvane_input.txt
  examples/quirel_input.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(BUILD_TESTING)
  # Installs the build into a scratch prefix, checks the installed tree and runs the
  # installed programs on the installed example.
  add_test(NAME installed_tree
    COMMAND ${CMAKE_COMMAND}
      -D BUILD_DIR=${CMAKE_BINARY_DIR}
      -D PREFIX=${CMAKE_BINARY_DIR}/install-test
      -D BINDIR=${CMAKE_INSTALL_BINDIR}
      -D MANDIR=${CMAKE_INSTALL_MANDIR}
      -D DOCDIR=${CMAKE_INSTALL_DOCDIR}
      -P ${PROJECT_SOURCE_DIR}/tests/check_installed_tree.cmake)
  # Every manual page formats without a groff warning; skipped where groff is missing.
  add_test(NAME manual_pages_format
    COMMAND ${CMAKE_COMMAND} -D MAN_DIR=${PROJECT_SOURCE_DIR}/man
      -P ${PROJECT_SOURCE_DIR}/tests/check_manual_pages.cmake)
  set_tests_properties(manual_pages_format PROPERTIES SKIP_REGULAR_EXPRESSION "groff not found")
endif()

# Packages: `cpack -G DEB` in the build directory gives stereo-toolkit_<version>_<arch>.deb,
# `cpack -G TGZ` a tarball of the same tree.
set(CPACK_PACKAGE_NAME stereo-toolkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Stereo toolkit developers")
set(CPACK_PACKAGE_CONTACT "Stereo toolkit developers <stereo-toolkit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo matcher and disparity smoother for rectified image pairs")
set(CPACK_PACKAGE_DESCRIPTION
  "Console programs for depth from rectified photo pairs.
tolvane computes a disparity map for each image of a rectified stereo pair with
a colour and gradient matching cost aggregated over a square window, marks the
pixels whose two disparities disagree, fills them from their row and smooths
them with a colour-guided weighted median. quirel smooths every pixel of an
8-bit disparity map with the same weighted median.
Both read their settings from a parameter file and read and write TIFF, PNG
and JPEG images.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)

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
