# Installs the build tree BUILD_DIR into PREFIX as `make install` does, checks that the
# programs, manual pages, documentation and library are there, nothing else is in BINDIR and
# nothing that only the Debian packages hold is installed, runs the installed programs on the
# installed example pair, then removes the tree as `make uninstall` does and checks what is
# left. Run with cmake -P; BINDIR, MANDIR, DOCDIR, LIBDIR and INCLUDEDIR are relative to
# PREFIX, SCRIPT_DIR holds install_and_record.cmake and uninstall.cmake.
foreach(variable BUILD_DIR PREFIX BINDIR MANDIR DOCDIR LIBDIR INCLUDEDIR SCRIPT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
set(ENV{DESTDIR} "")

# The record of this test's installs, beside the prefix (make's is build/installed_files.txt).
set(record ${PREFIX}-record.txt)
function(install_recorded)
  execute_process(COMMAND ${CMAKE_COMMAND} -D BUILD_DIR=${BUILD_DIR} -D PREFIX=${PREFIX}
                    -D RECORD=${record} -P ${SCRIPT_DIR}/install_and_record.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the install failed (${status}):\n${output}")
  endif()
endfunction()
function(uninstall_recorded)
  execute_process(COMMAND ${CMAKE_COMMAND} -D PREFIX=${PREFIX} -D RECORD=${record}
                    -P ${SCRIPT_DIR}/uninstall.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the uninstall failed (${status}):\n${output}")
  endif()
  set(uninstall_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
file(REMOVE ${record})
# Another prefix's entry in the record, which the uninstall of this prefix keeps.
set(elsewhere "/elsewhere/${BINDIR}/tolvane")
file(WRITE ${record} "${elsewhere}\n")
install_recorded()

function(expect_file path)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

function(expect_manual_page name)
  if(NOT EXISTS ${PREFIX}/${MANDIR}/man1/${name}.1.gz AND
     NOT EXISTS ${PREFIX}/${MANDIR}/man1/${name}.1)
    message(FATAL_ERROR "not installed: ${MANDIR}/man1/${name}.1(.gz)")
  endif()
endfunction()

expect_file(${BINDIR}/tolvane)
expect_file(${BINDIR}/quirel)
expect_manual_page(tolvane)
expect_manual_page(quirel)
expect_file(${DOCDIR}/README.md)
expect_file(${DOCDIR}/copyright)
if(NOT EXISTS ${PREFIX}/${DOCDIR}/changelog.Debian.gz AND
   NOT EXISTS ${PREFIX}/${DOCDIR}/changelog.Debian)
  message(FATAL_ERROR "not installed: ${DOCDIR}/changelog.Debian(.gz)")
endif()
foreach(name left.png right.png truth.png tolvane_input.txt quirel_input.txt calib.txt)
  expect_file(${DOCDIR}/examples/${name})
endforeach()
# Every picture the installed README shows is where its relative link points.
file(READ ${PREFIX}/${DOCDIR}/README.md readme)
string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)]+\\)" pictures "${readme}")
if(NOT pictures)
  message(FATAL_ERROR "no pictures found in the installed ${DOCDIR}/README.md")
endif()
foreach(picture ${pictures})
  string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" link "${picture}")
  if(NOT EXISTS ${PREFIX}/${DOCDIR}/${link})
    message(FATAL_ERROR "the installed README shows ${link}, not installed in ${DOCDIR}")
  endif()
endforeach()
# Every page of this documentation that the README links to is installed beside it.
string(REGEX MATCHALL "\\]\\(docs/[^)]+\\.md\\)" pages "${readme}")
if(NOT pages)
  message(FATAL_ERROR "no link to docs/ found in the installed ${DOCDIR}/README.md")
endif()
foreach(page ${pages})
  string(REGEX REPLACE "^\\]\\(([^)]+)\\)$" "\\1" link "${page}")
  if(NOT EXISTS ${PREFIX}/${DOCDIR}/${link})
    message(FATAL_ERROR "the installed README links to ${link}, not installed in ${DOCDIR}")
  endif()
endforeach()
# The example's out/ folder, which its parameter files write into, comes with it.
if(NOT IS_DIRECTORY ${PREFIX}/${DOCDIR}/examples/out)
  message(FATAL_ERROR "not installed: the folder ${DOCDIR}/examples/out")
endif()
foreach(path ${INCLUDEDIR}/stereo_toolkit/stereo.h ${LIBDIR}/libstereo_toolkit.so
             ${LIBDIR}/libstereo_toolkit.a ${LIBDIR}/cmake/StereoToolkit/StereoToolkitConfig.cmake
             ${LIBDIR}/pkgconfig/stereo-toolkit.pc)
  expect_file(${path})
endforeach()
# lintian's overrides, the other packages' documentation directories and the Python module in
# Debian's own directory are for the Debian packages alone.
if(EXISTS ${PREFIX}/share/lintian)
  message(FATAL_ERROR "installed: share/lintian")
endif()
get_filename_component(doc_root ${DOCDIR} DIRECTORY)
get_filename_component(package ${DOCDIR} NAME)
file(GLOB documented RELATIVE ${PREFIX}/${doc_root} ${PREFIX}/${doc_root}/*)
if(NOT documented STREQUAL package)
  message(FATAL_ERROR "installed in ${doc_root}: ${documented}, not ${package} alone")
endif()
if(EXISTS ${PREFIX}/lib/python3/dist-packages)
  message(FATAL_ERROR "installed: lib/python3/dist-packages")
endif()

# Only the programs: no tests, benchmarks, fuzz targets or example generator.
file(GLOB installed_programs RELATIVE ${PREFIX}/${BINDIR} ${PREFIX}/${BINDIR}/*)
list(REMOVE_ITEM installed_programs tolvane quirel ravlin)
if(installed_programs)
  message(FATAL_ERROR "unexpected programs in ${BINDIR}: ${installed_programs}")
endif()

# The installed programs run in a copy of the installed example, out/ folder included, as the
# README describes.
set(work ${PREFIX}-example-run)
file(REMOVE_RECURSE ${work})
file(COPY ${PREFIX}/${DOCDIR}/examples/ DESTINATION ${work})
if(NOT IS_DIRECTORY ${work}/out)
  message(FATAL_ERROR "the copy of the installed example has no out/ folder")
endif()
foreach(program tolvane quirel)
  execute_process(COMMAND ${PREFIX}/${BINDIR}/${program} WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installed ${program} failed (${status}):\n${output}")
  endif()
endforeach()
foreach(name disp1.png disp2.png occ1.png occ2.png disp1_smoothed.png)
  if(NOT EXISTS ${work}/out/${name})
    message(FATAL_ERROR "the installed programs did not write out/${name}")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})

# The uninstall removes every installed file and leaves what was there besides: a program
# in BINDIR, and a file of the user's among the examples, which keeps DOCDIR/examples and
# DOCDIR themselves.
file(STRINGS ${record} recorded)
file(WRITE ${PREFIX}/${BINDIR}/other-program "")
file(WRITE ${PREFIX}/${DOCDIR}/examples/my-notes.txt "")
uninstall_recorded()
foreach(path ${recorded})
  if(path MATCHES "/$" OR path STREQUAL elsewhere)
    continue()
  endif()
  if(EXISTS ${path})
    message(FATAL_ERROR "not uninstalled: ${path}\n${uninstall_output}")
  endif()
endforeach()
foreach(path ${BINDIR}/other-program ${DOCDIR}/examples/my-notes.txt)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "removed by the uninstall: ${path}\n${uninstall_output}")
  endif()
endforeach()
file(STRINGS ${record} left_in_record)
if(NOT left_in_record STREQUAL elsewhere)
  message(FATAL_ERROR "record after the uninstall: \"${left_in_record}\", "
                      "not \"${elsewhere}\"")
endif()

# Without files of the user's, DOCDIR and the library's own directories go as a whole; a second
# uninstall finds nothing to do.
file(REMOVE ${PREFIX}/${DOCDIR}/examples/my-notes.txt)
install_recorded()
uninstall_recorded()
foreach(directory ${DOCDIR} ${INCLUDEDIR}/stereo_toolkit ${LIBDIR}/cmake/StereoToolkit)
  if(EXISTS ${PREFIX}/${directory})
    message(FATAL_ERROR "not uninstalled: ${directory}\n${uninstall_output}")
  endif()
endforeach()
uninstall_recorded()
string(FIND "${uninstall_output}" "Nothing recorded as installed under ${PREFIX}" position)
if(position EQUAL -1)
  message(FATAL_ERROR "second uninstall:\n${uninstall_output}")
endif()
if(NOT EXISTS ${PREFIX}/${BINDIR}/other-program)
  message(FATAL_ERROR "removed by the uninstall: ${BINDIR}/other-program")
endif()

file(REMOVE_RECURSE ${PREFIX})
file(REMOVE ${record})
