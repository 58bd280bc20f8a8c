# The Debian packages and the tarball that CPack builds from the install components
# (`make package`, `cd build && cpack -G TGZ`). Each component is a Debian package of its own:
#
#   programs     stereo-toolkit          tolvane, quirel, ravlin, manual pages, README, example
#   library      libstereo-toolkit1      libstereo_toolkit.so.1, with its shlibs file and a
#                                        trigger that has ldconfig rebuild the cache
#   development  libstereo-toolkit-dev   header, libstereo_toolkit.so link, static library,
#                                        CMake package, pkg-config file
#   python       python3-stereo-toolkit  the module in lib/python3/dist-packages (where the
#                                        module is built)
#
# Each package has the licence and the changelog in share/doc/PACKAGE, and lintian's overrides
# in share/lintian/overrides/PACKAGE. The tarball holds all the packages' files but the
# overrides in one tree. `make install` installs the same files less the other packages'
# documents and with the Python module where the prefix's interpreter looks (component
# python_site, cmake/python.cmake).
set(CPACK_PACKAGE_NAME stereo-toolkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The stereo toolkit developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stereo matcher, disparity smoother and scorer for rectified image pairs")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL programs library development)
if(stereo_python_dir)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The tarball too is made from the packages' components, all in one archive
# (cmake/debian/cpack_generator_config.cmake).
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)

# The Debian revision: with it the packages are not native ones, and their changelog is
# changelog.Debian.gz. A new version starts again at 1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(stereo_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE stereo-toolkit)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Debian packages alone get lintian's overrides (cmake/debian/*lintian-overrides) and a
# synopsis of their own as the first line of their description.
set(CPACK_STEREO_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_PROJECT_CONFIG_FILE ${CPACK_STEREO_DEBIAN_DIR}/cpack_generator_config.cmake)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(stereo_runtime_depends)
else()
  # Without dpkg-dev the run-time libraries are named by hand (Debian 12).
  set(stereo_runtime_depends "libc6, libgcc-s1, libstdc++6, libtiff6, libpng16-16, libjpeg62-turbo")
endif()

set(stereo_library_description
"libstereo_toolkit computes disparity maps from rectified stereo pairs with the
stages of the stereo toolkit's programs, bit for bit: tolvane's matcher, which
gives a disparity map and an occlusion map for each image, and quirel's
color-guided weighted median smoother. It reads TIFF, PNG and JPEG images.")

# stereo-toolkit: the programs.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME stereo-toolkit)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${stereo_runtime_depends}")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
Console programs for depth from rectified photo pairs.
tolvane computes a disparity map for each image of a rectified stereo pair with
a color and gradient matching cost aggregated over a square window, marks the
pixels whose two disparities disagree, fills them from their row and smooths
them with a color-guided weighted median. quirel smooths every pixel of an
8-bit disparity map with the same weighted median. Both read their settings
from a parameter file and read and write TIFF, PNG and JPEG images.
ravlin scores a disparity map against ground truth the way stereo benchmarks
do: the share of bad pixels at four error thresholds, the mean absolute and
RMS error, and a picture of the errors.
The toolkit also comes as a C++ and Python library: libstereo-toolkit-dev and
python3-stereo-toolkit.")

# libstereo-toolkit1: the shared library, named after its soname.
set(stereo_library_package libstereo-toolkit${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${stereo_library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${stereo_runtime_depends}")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"stereo toolkit library: disparity maps from rectified image pairs
${stereo_library_description}
This package holds the shared library.")
# The shlibs file tells dpkg-shlibdeps which package a program linked with the library needs,
# from which version on; the trigger has ldconfig rebuild ld.so's cache once dpkg is done.
# (CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS would ask for this very version, holds for every
# package, and warns about the Python module, which has no soname.)
set(stereo_shlibs "libstereo_toolkit ${PROJECT_VERSION_MAJOR} ${stereo_library_package}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/shlibs
     CONTENT "${stereo_shlibs} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

# libstereo-toolkit-dev: building against the library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libstereo-toolkit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${stereo_library_package} (= ${stereo_deb_version})")
# The static library leaves the image libraries to the program that links it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "libtiff-dev, libpng-dev, libjpeg-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"stereo toolkit library: development files
${stereo_library_description}
This package holds what a C++ build needs: the header stereo_toolkit/stereo.h,
the link to the shared library, the static library (which needs libtiff-dev,
libpng-dev and libjpeg-dev), the CMake package StereoToolkit and the
pkg-config file stereo-toolkit.pc.")

# python3-stereo-toolkit: the Python module, built for one version of Python 3. It has the
# library linked in, so it needs the image libraries but not libstereo-toolkit1.
if(stereo_python_dir)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-stereo-toolkit)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR stereo_next_python_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
      "python3 (<< ${Python3_VERSION_MAJOR}.${stereo_next_python_minor})"
      python3-numpy ${stereo_runtime_depends})
  list(JOIN CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"stereo toolkit library: Python 3 module
${stereo_library_description}
This package holds the Python 3 module stereo_toolkit, whose calls take and
return NumPy arrays and release the interpreter lock while they compute.")
endif()

foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} component_variable)
  if(NOT component STREQUAL "programs")
    install_package_documents(${component} ${CPACK_DEBIAN_${component_variable}_PACKAGE_NAME})
  endif()
  list(APPEND CPACK_STEREO_DEBIAN_PACKAGES
       ${component}=${CPACK_DEBIAN_${component_variable}_PACKAGE_NAME})
endforeach()

# `make package_source`: the sources without build trees, outputs and fuzzing corpora.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES
  "^${PROJECT_SOURCE_DIR}/[.]git/"
  "^${PROJECT_SOURCE_DIR}/build[^/]*/"
  "^${PROJECT_SOURCE_DIR}/examples/out/"
  "^${PROJECT_SOURCE_DIR}/fuzz/corpus-run/")

include(CPack)

if(BUILD_TESTING)
  # Builds the packages in a scratch directory and checks them, with lintian where it is.
  add_test(NAME packages
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_packages.sh ${CMAKE_CPACK_COMMAND}
      ${CMAKE_BINARY_DIR} ${stereo_deb_version} ${CPACK_STEREO_DEBIAN_PACKAGES})
  set_tests_properties(packages PROPERTIES SKIP_RETURN_CODE 77)
  # Every install from the build tree writes its install_manifest.txt, which
  # install_and_record.cmake reads back.
  set_tests_properties(installed_tree installed_library_consumer packages PROPERTIES
                       RESOURCE_LOCK build_tree_install)
endif()
