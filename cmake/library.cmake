# The library interface: libstereo_toolkit, shared and static, with the public header
# include/stereo_toolkit/stereo.h, the CMake package StereoToolkit (find_package(StereoToolkit)
# gives StereoToolkit::stereo, and StereoToolkit::stereo_static where the image libraries'
# development files are installed) and the pkg-config file stereo-toolkit.pc.
#
# The library is compiled on its own, position-independent and showing only its interface, from
# the sources of the programs' libraries and api/; the programs keep their own code. Both
# libraries define no global symbol outside namespace stereo, so that a program may have a
# box_filter or a load_image of its own: the shared library through a version script, the static
# one by holding a single object, partially linked, whose other symbols are made local.
set(stereo_api_sources
  api/calibration_of.cpp
  api/check_float_map.cpp
  api/check_image.cpp
  api/check_map.cpp
  api/depth.cpp
  api/error.cpp
  api/estimate_disparity_range.cpp
  api/load_rgb.cpp
  api/match.cpp
  api/normalize.cpp
  api/packed_colors.cpp
  api/points.cpp
  api/read_calibration.cpp
  api/refuse_fault.cpp
  api/smooth.cpp
  api/stage_reporter.cpp
  api/threads_of.cpp
  api/write_ply.cpp
)
set(stereo_library_sources ${stereo_api_sources})
foreach(library stereo_util stereo_io stereo_algorithms stereo_fast stereo_pipeline stereo_depth)
  get_target_property(sources ${library} SOURCES)
  list(APPEND stereo_library_sources ${sources})
endforeach()

add_library(stereo_toolkit_objects OBJECT ${stereo_library_sources})
set_target_properties(stereo_toolkit_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Static locals of inline functions and static members of templates become weak symbols, which can
# be made local, instead of the unique (STB_GNU_UNIQUE) ones objcopy leaves global.
target_compile_options(stereo_toolkit_objects PRIVATE -fno-gnu-unique)
target_include_directories(stereo_toolkit_objects PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(stereo_toolkit_objects PUBLIC TIFF::TIFF PNG::PNG JPEG::JPEG Threads::Threads)
target_compile_definitions(stereo_toolkit_objects PRIVATE STEREO_VERSION="${PROJECT_VERSION}")

set(stereo_public_include
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

add_library(stereo_toolkit SHARED $<TARGET_OBJECTS:stereo_toolkit_objects>)
target_include_directories(stereo_toolkit INTERFACE ${stereo_public_include})
target_link_libraries(stereo_toolkit PRIVATE TIFF::TIFF PNG::PNG JPEG::JPEG Threads::Threads)
# Hidden visibility leaves the instances of the C++ library's templates exported; the version
# script keeps them in, with everything else outside namespace stereo.
set(stereo_version_script ${PROJECT_SOURCE_DIR}/cmake/stereo_toolkit.map)
target_link_options(stereo_toolkit PRIVATE -Wl,--version-script=${stereo_version_script})
set_target_properties(stereo_toolkit PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME stereo
  LINK_DEPENDS ${stereo_version_script})

# The static library's one object: all objects linked into one (ld -r), their COMDAT groups
# resolved there (--force-group-allocation: a group of ours must not give way to a program's
# group of the same name, nor the reverse), then every defined symbol made local but those of
# namespace stereo that the interface shows (objcopy). The programs link the internal libraries
# and are unaffected.
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_NM)
  message(FATAL_ERROR "The static library needs binutils' objcopy and nm")
endif()
set(stereo_static_object ${CMAKE_CURRENT_BINARY_DIR}/stereo_toolkit_static.o)
add_custom_command(OUTPUT ${stereo_static_object}
  COMMAND ${CMAKE_CXX_COMPILER} -r -nostdlib -Wl,--force-group-allocation
          -o ${stereo_static_object} $<TARGET_OBJECTS:stereo_toolkit_objects>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden --wildcard
          --keep-global-symbol=_ZN6stereo* --keep-global-symbol=_ZNK6stereo*
          --keep-global-symbol=_ZTIN6stereo* --keep-global-symbol=_ZTSN6stereo*
          --keep-global-symbol=_ZTVN6stereo* ${stereo_static_object}
  DEPENDS stereo_toolkit_objects $<TARGET_OBJECTS:stereo_toolkit_objects>
  COMMENT "Linking the static library's object, showing only namespace stereo"
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_library(stereo_toolkit_static STATIC ${stereo_static_object})
target_include_directories(stereo_toolkit_static INTERFACE ${stereo_public_include})
target_link_libraries(stereo_toolkit_static PUBLIC TIFF::TIFF PNG::PNG JPEG::JPEG Threads::Threads)
set_target_properties(stereo_toolkit_static PROPERTIES
  LINKER_LANGUAGE CXX
  OUTPUT_NAME stereo_toolkit
  EXPORT_NAME stereo_static)

add_library(StereoToolkit::stereo ALIAS stereo_toolkit)
add_library(StereoToolkit::stereo_static ALIAS stereo_toolkit_static)

# --- Installation ---
# Two install components, one Debian package each (cmake/packages.cmake): `library`, the shared
# library as programs load it (libstereo_toolkit.so.1 and the file it names), and `development`,
# everything a build against it needs: the header, the libstereo_toolkit.so link, the static
# library, the CMake package and the pkg-config file.
set(STEREO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/StereoToolkit)
install(TARGETS stereo_toolkit EXPORT StereoToolkitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS stereo_toolkit_static EXPORT StereoToolkitStaticTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/stereo_toolkit/stereo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/stereo_toolkit COMPONENT development)
install(EXPORT StereoToolkitTargets NAMESPACE StereoToolkit::
  DESTINATION ${STEREO_CMAKE_PACKAGE_DIR} COMPONENT development)
install(EXPORT StereoToolkitStaticTargets NAMESPACE StereoToolkit::
  DESTINATION ${STEREO_CMAKE_PACKAGE_DIR} COMPONENT development)

include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/StereoToolkitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/StereoToolkitConfig.cmake
  INSTALL_DESTINATION ${STEREO_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/StereoToolkitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/StereoToolkitConfig.cmake
  ${CMAKE_BINARY_DIR}/StereoToolkitConfigVersion.cmake
  DESTINATION ${STEREO_CMAKE_PACKAGE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the tree can be installed anywhere
# (cmake --install --prefix). The static library's own dependencies go to Libs.private.
file(RELATIVE_PATH STEREO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" STEREO_PC_TO_PREFIX ${STEREO_PC_TO_PREFIX})
set(STEREO_PC_LIBS_PRIVATE)
foreach(library ${TIFF_LIBRARIES} ${PNG_LIBRARIES} ${JPEG_LIBRARIES})
  get_filename_component(name ${library} NAME_WE)
  string(REGEX REPLACE "^lib" "" name ${name})
  list(APPEND STEREO_PC_LIBS_PRIVATE -l${name})
endforeach()
list(REMOVE_DUPLICATES STEREO_PC_LIBS_PRIVATE)
list(APPEND STEREO_PC_LIBS_PRIVATE -pthread)
list(JOIN STEREO_PC_LIBS_PRIVATE " " STEREO_PC_LIBS_PRIVATE)
configure_file(cmake/stereo-toolkit.pc.in ${CMAKE_BINARY_DIR}/stereo-toolkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/stereo-toolkit.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The header's and the CMake package's directories are the library's alone: `make uninstall`
# removes them once they are empty.
set(STEREO_PACKAGE_DIRECTORIES ${STEREO_PACKAGE_DIRECTORIES}
    ${CMAKE_INSTALL_INCLUDEDIR}/stereo_toolkit ${STEREO_CMAKE_PACKAGE_DIR}
    CACHE INTERNAL "Installed directories of the package alone")

# The Python module, where pybind11, NumPy and the Python headers are found.
include(cmake/python.cmake)

if(BUILD_TESTING)
  # The interface against the plain functions and the programs; the plain functions come from
  # the programs' libraries, the interface from the shared library as a consumer links it.
  add_executable(api_tests tests/api_test.cpp tests/depth_api_test.cpp)
  target_link_libraries(api_tests PRIVATE stereo_toolkit stereo_pipeline stereo_depth
                        stereo_algorithms stereo_io GTest::gtest_main)
  target_compile_definitions(api_tests PRIVATE
    TOLVANE_PATH="$<TARGET_FILE:tolvane>" QUIREL_PATH="$<TARGET_FILE:quirel>"
    EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  add_dependencies(api_tests tolvane quirel)
  gtest_discover_tests(api_tests PROPERTIES LABELS concurrency)

  # A program with functions of the internal names of its own (box_filter, load_image, ...),
  # linked against the static library alone.
  add_executable(static_library_consumer_tests tests/static_library_consumer_test.cpp)
  target_link_libraries(static_library_consumer_tests PRIVATE stereo_toolkit_static
                        GTest::gtest_main)
  target_compile_definitions(static_library_consumer_tests PRIVATE
    EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  gtest_discover_tests(static_library_consumer_tests)

  # Neither library defines a global symbol outside namespace stereo.
  add_test(NAME library_symbols
    COMMAND ${CMAKE_COMMAND} -D NM=${CMAKE_NM}
      -D ARCHIVE=$<TARGET_FILE:stereo_toolkit_static> -D SHARED=$<TARGET_FILE:stereo_toolkit>
      -P ${PROJECT_SOURCE_DIR}/tests/check_library_symbols.cmake)

  # Installs the build into a scratch prefix, builds examples/consumer against it through
  # find_package and through pkg-config, and runs both on the example pair.
  add_test(NAME installed_library_consumer
    COMMAND ${CMAKE_COMMAND}
      -D BUILD_DIR=${CMAKE_BINARY_DIR}
      -D PREFIX=${CMAKE_BINARY_DIR}/consumer-test/prefix
      -D WORK=${CMAKE_BINARY_DIR}/consumer-test
      -D LIBDIR=${CMAKE_INSTALL_LIBDIR}
      -D CONSUMER_DIR=${PROJECT_SOURCE_DIR}/examples/consumer
      -D EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples
      -D CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -D "SANITIZE_FLAGS=${STEREO_SANITIZER_FLAGS}"
      -D PYTHON_EXECUTABLE=${Python3_EXECUTABLE}
      -D PYTHON_DIR=${stereo_python_dir}
      -P ${PROJECT_SOURCE_DIR}/tests/check_library_consumer.cmake)
  set_tests_properties(installed_library_consumer PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED: pkg-config not found")
endif()
