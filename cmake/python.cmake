# The Python module stereo_toolkit, built with Debian's pybind11-dev, python3-dev and
# python3-numpy when they are found, and tested with python3-pytest (and python3-distributed for
# the Dask example) when that is found. cmake --install puts it where the interpreter looks
# under the prefix: lib/python3.X/dist-packages on Debian (install component `python_site`).
# The Debian package python3-stereo-toolkit has it where Debian's own modules are,
# lib/python3/dist-packages (install component `python`, which `make install` leaves out).
option(STEREO_PYTHON "Build the Python module when pybind11, NumPy and the Python headers are found"
       ON)
set(stereo_python_dir "")  # relative to the prefix; empty while no module is built
if(NOT STEREO_PYTHON)
  return()
endif()

# Debian's packages serve Debian's interpreter; one earlier on PATH (a pyenv shim, say) has
# neither NumPy nor pybind11. -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module NumPy)
if(Python3_FOUND)
  find_package(pybind11 2.6 CONFIG QUIET)
endif()
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  message(STATUS "Python module not built: it needs pybind11-dev, python3-dev and python3-numpy")
  return()
endif()
if(STEREO_SANITIZE)
  # An interpreter loads the sanitizers' run-time too late for an instrumented module.
  message(STATUS "Python module not built in a sanitizer build")
  return()
endif()

pybind11_add_module(stereo_toolkit_python MODULE NO_EXTRAS python/stereo_toolkit_module.cpp)
target_link_libraries(stereo_toolkit_python PRIVATE stereo_toolkit_static)
set_target_properties(stereo_toolkit_python PROPERTIES
  OUTPUT_NAME stereo_toolkit
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)

# Where the interpreter looks under a prefix: Debian's dist-packages for /usr/local (and /usr),
# else the interpreter's own site-packages.
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c "import sysconfig
vars = {'base': '/PREFIX', 'platbase': '/PREFIX'}
if 'posix_local' in sysconfig.get_scheme_names():
    print(sysconfig.get_path('platlib', 'posix_local', vars).replace('/PREFIX/local/', '', 1))
else:
    print(sysconfig.get_path('platlib', 'posix_prefix', vars).replace('/PREFIX/', '', 1))"
  OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(STEREO_PYTHON_INSTALL_DIR ${python_dir} CACHE STRING
    "Where cmake --install puts the Python module, relative to the prefix")
set(stereo_python_dir ${STEREO_PYTHON_INSTALL_DIR})
install(TARGETS stereo_toolkit_python LIBRARY DESTINATION ${stereo_python_dir}
        COMPONENT python_site)
install(TARGETS stereo_toolkit_python LIBRARY DESTINATION lib/python3/dist-packages
        COMPONENT python EXCLUDE_FROM_ALL)

if(BUILD_TESTING)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest"
                  RESULT_VARIABLE pytest_missing OUTPUT_QUIET ERROR_QUIET)
  if(pytest_missing)
    message(STATUS "Python module not tested: it needs python3-pytest")
    return()
  endif()
  set(python_test_environment
    PYTHONPATH=${CMAKE_BINARY_DIR}/python
    PYTHONDONTWRITEBYTECODE=1
    STEREO_TOLVANE=$<TARGET_FILE:tolvane>
    STEREO_EXAMPLES=${PROJECT_SOURCE_DIR}/examples)
  # -p no:cacheprovider keeps pytest from writing into the source tree.
  add_test(NAME python_module
    COMMAND ${Python3_EXECUTABLE} -m pytest -p no:cacheprovider -q -rs
            ${PROJECT_SOURCE_DIR}/python/tests/test_stereo_toolkit.py
            ${PROJECT_SOURCE_DIR}/python/tests/test_load_rgb_messages.py
            ${PROJECT_SOURCE_DIR}/python/tests/test_argument_errors.py)
  set_tests_properties(python_module PROPERTIES ENVIRONMENT "${python_test_environment}")
  # Calibration, depth, points and the disparity range estimate.
  add_test(NAME python_depth
    COMMAND ${Python3_EXECUTABLE} -m pytest -p no:cacheprovider -q -rs
            ${PROJECT_SOURCE_DIR}/python/tests/test_depth.py)
  set_tests_properties(python_depth PROPERTIES ENVIRONMENT "${python_test_environment}")
  # The Dask example on a local cluster of two worker processes; skipped, saying why, without
  # python3-distributed.
  add_test(NAME dask_example
    COMMAND ${Python3_EXECUTABLE} -m pytest -p no:cacheprovider -q -rs
            ${PROJECT_SOURCE_DIR}/python/tests/test_dask_example.py)
  set_tests_properties(dask_example PROPERTIES
    ENVIRONMENT "${python_test_environment};STEREO_DASK_EXAMPLE=${PROJECT_SOURCE_DIR}/examples/dask_match.py"
    SKIP_REGULAR_EXPRESSION "SKIPPED \\[")
endif()
