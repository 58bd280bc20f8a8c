# Installs the build tree BUILD_DIR into PREFIX, checks that the programs, manual pages and
# documentation are there and nothing else is in BINDIR, then runs the installed programs on
# the installed example pair. Run with cmake -P; BINDIR, MANDIR and DOCDIR are relative to
# PREFIX.
foreach(variable BUILD_DIR PREFIX BINDIR MANDIR DOCDIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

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
foreach(name left.png right.png truth.png tolvane_input.txt quirel_input.txt)
  expect_file(${DOCDIR}/examples/${name})
endforeach()

# Only the programs: no tests, benchmarks, fuzz targets or example generator.
file(GLOB installed_programs RELATIVE ${PREFIX}/${BINDIR} ${PREFIX}/${BINDIR}/*)
list(REMOVE_ITEM installed_programs tolvane quirel ravlin)
if(installed_programs)
  message(FATAL_ERROR "unexpected programs in ${BINDIR}: ${installed_programs}")
endif()

# The installed programs run the installed example as the README describes.
set(work ${PREFIX}/example-run)
file(MAKE_DIRECTORY ${work}/out)
file(GLOB example_files ${PREFIX}/${DOCDIR}/examples/*)
file(COPY ${example_files} DESTINATION ${work})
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
file(REMOVE_RECURSE ${PREFIX})
