# `make install`: installs the build tree BUILD_DIR under PREFIX and adds what it installed to
# RECORD, the list that `make uninstall` (cmake/uninstall.cmake) removes from. The build tree's
# own install_manifest.txt cannot serve: every install from the tree writes it anew, the
# tests' and cpack's included. RECORD holds absolute paths, one a line: the installed files,
# and with a trailing / the package's own directories (STEREO_PACKAGE_DIRECTORIES in the
# cache, relative to the prefix), which go when they are left empty. As in the manifest, a
# DESTDIR in the environment is not part of the paths. Run with cmake -P.
foreach(variable BUILD_DIR PREFIX RECORD)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed (${status})")
endif()

file(STRINGS ${BUILD_DIR}/install_manifest.txt installed)
load_cache(${BUILD_DIR} READ_WITH_PREFIX cache_ STEREO_PACKAGE_DIRECTORIES)
string(REGEX REPLACE "/$" "" root "${PREFIX}")
foreach(directory ${cache_STEREO_PACKAGE_DIRECTORIES})
  list(APPEND installed "${root}/${directory}/")
endforeach()

set(recorded)
if(EXISTS ${RECORD})
  file(STRINGS ${RECORD} recorded)
endif()
list(APPEND recorded ${installed})
list(REMOVE_DUPLICATES recorded)
list(SORT recorded)
list(JOIN recorded "\n" text)
file(WRITE ${RECORD} "${text}\n")
