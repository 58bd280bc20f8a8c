# Installation of the programs, their manual pages, the README, the licence and the example
# pair (`make install`): the install component `programs`, the Debian package stereo-toolkit
# (cmake/packages.cmake).
#
# The documentation goes to share/doc/stereo-toolkit, the Debian package's own directory.
set(CMAKE_INSTALL_DOCDIR "share/doc/stereo-toolkit"
    CACHE PATH "Documentation root (DATAROOTDIR/doc/stereo-toolkit)")
include(GNUInstallDirs)

# The packages' maintainer, also named in the copyright file.
set(CPACK_PACKAGE_CONTACT "The stereo toolkit developers <stereo-toolkit@example.org>")

set(installed_programs tolvane quirel)
if(TARGET ravlin)
  list(APPEND installed_programs ravlin)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)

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
install(FILES ${installed_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT programs)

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

# The Debian changelog; its latest entry is the packages' version (the packages test checks).
compressed_copy(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog.Debian installed_changelog)
if(NOT GZIP_PROGRAM)
  set(changelog_rename RENAME changelog.Debian)
endif()
add_custom_target(compressed_documents ALL DEPENDS ${compressed_documents})

install(FILES README.md ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT programs)
install(FILES ${installed_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} ${changelog_rename}
        COMPONENT programs)
install(FILES
  examples/left.png
  examples/right.png
  examples/truth.png
  examples/tolvane_input.txt
  examples/quirel_input.txt
  examples/calib.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT programs)
# The README's pictures, where its relative links examples/pictures/*.png find them, and the
# example's empty out/ folder, into which its parameter files have the programs write.
install(DIRECTORY examples/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT programs FILES_MATCHING PATTERN "*.png")
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/out COMPONENT programs)
# The developers' pages the README links to.
install(FILES docs/developers.md docs/weighted_median_bounds.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT programs)

# Every other Debian package needs the licence and the changelog in a directory of its own,
# share/doc/PACKAGE; `make install` leaves them out (cmake/packages.cmake calls this).
function(install_package_documents component package)
  install(FILES ${CMAKE_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${installed_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} ${changelog_rename}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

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
      -D LIBDIR=${CMAKE_INSTALL_LIBDIR}
      -D INCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
      -D SCRIPT_DIR=${PROJECT_SOURCE_DIR}/cmake
      -P ${PROJECT_SOURCE_DIR}/tests/check_installed_tree.cmake)
  # Every manual page formats without a groff warning; skipped where groff is missing.
  add_test(NAME manual_pages_format
    COMMAND ${CMAKE_COMMAND} -D MAN_DIR=${PROJECT_SOURCE_DIR}/man
      -P ${PROJECT_SOURCE_DIR}/tests/check_manual_pages.cmake)
  set_tests_properties(manual_pages_format PROPERTIES SKIP_REGULAR_EXPRESSION "groff not found")
endif()
