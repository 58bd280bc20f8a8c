# Installs the build tree BUILD_DIR into PREFIX, builds examples/consumer (CONSUMER_DIR) against
# the installed library through its CMake package and through pkg-config, shared and static each
# (pkg-config where it is installed; otherwise CTest reports a skip once the rest has passed),
# runs each build on the example pair and checks that they all print the same line. When
# PYTHON_DIR is set, the installed Python module must import from there. Run with cmake -P; WORK
# is a scratch directory, LIBDIR and PYTHON_DIR are relative to PREFIX, SANITIZE_FLAGS are the
# sanitizer options of the build (the consumers need them too).
foreach(variable BUILD_DIR PREFIX WORK LIBDIR CONSUMER_DIR EXAMPLES_DIR CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
foreach(path include/stereo_toolkit/stereo.h ${LIBDIR}/pkgconfig/stereo-toolkit.pc
             ${LIBDIR}/cmake/StereoToolkit/StereoToolkitConfig.cmake ${LIBDIR}/libstereo_toolkit.a)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

set(pair ${EXAMPLES_DIR}/left.png ${EXAMPLES_DIR}/right.png 0 32)
set(lines)

# Through the CMake package.
foreach(static OFF ON)
  set(build ${WORK}/cmake-static-${static})
  run("configuring the consumer (static ${static})" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${SANITIZE_FLAGS}" -DSTEREO_STATIC=${static})
  run("building the consumer (static ${static})" ${CMAKE_COMMAND} --build ${build})
  run("the consumer (static ${static})" ${build}/stereo_consumer ${pair})
  list(APPEND lines "${run_output}")
endforeach()

# Through pkg-config, on the compiler's command line as a Makefile would.
find_program(PKG_CONFIG_PROGRAM pkg-config)
if(PKG_CONFIG_PROGRAM)
  set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig
                 ${PKG_CONFIG_PROGRAM})
  run("pkg-config --cflags --libs" ${pkg_config} --cflags --libs stereo-toolkit)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run("pkg-config --variable=libdir" ${pkg_config} --variable=libdir stereo-toolkit)
  string(STRIP "${run_output}" libdir)
  separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
  run("compiling the consumer with pkg-config's flags" ${CXX_COMPILER} -std=c++17 ${sanitize}
      ${CONSUMER_DIR}/main.cpp -o ${WORK}/consumer-pkg-config ${flags} -Wl,-rpath,${libdir})
  run("the consumer built with pkg-config" ${WORK}/consumer-pkg-config ${pair})
  list(APPEND lines "${run_output}")

  # The static library with the libraries it needs, from pkg-config --static.
  run("pkg-config --static --cflags --libs" ${pkg_config} --static --cflags --libs stereo-toolkit)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(TRANSFORM flags REPLACE "^-lstereo_toolkit$" "${libdir}/libstereo_toolkit.a")
  run("compiling the consumer with pkg-config's static flags" ${CXX_COMPILER} -std=c++17
      ${sanitize} ${CONSUMER_DIR}/main.cpp -o ${WORK}/consumer-pkg-config-static ${flags})
  run("the consumer built with pkg-config's static flags" ${WORK}/consumer-pkg-config-static
      ${pair})
  list(APPEND lines "${run_output}")
endif()

list(GET lines 0 first)
if(NOT first MATCHES "^stereo toolkit [0-9.]+: 384 x 288, disparities adding up to [0-9]+, [0-9]+ consistent\n$")
  message(FATAL_ERROR "unexpected output of the consumer: ${first}")
endif()
foreach(line ${lines})
  if(NOT line STREQUAL first)
    message(FATAL_ERROR "the consumers disagree:\n${lines}")
  endif()
endforeach()

# The installed Python module, from the installed tree alone.
if(PYTHON_DIR)
  run("importing the installed Python module" ${CMAKE_COMMAND} -E env
      PYTHONPATH=${PREFIX}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1 ${PYTHON_EXECUTABLE} -c
      "import stereo_toolkit, sys; sys.exit(not stereo_toolkit.__file__.startswith('${PREFIX}'))")
endif()
if(NOT PKG_CONFIG_PROGRAM)
  # After the other checks, which passed; CTest reports the test as skipped.
  message("SKIPPED: pkg-config not found, the consumer was not built with it")
endif()
file(REMOVE_RECURSE ${WORK})
