# Tests of the build's front end and of the README's shell recipes.
if(BUILD_TESTING)
  # tools/ensure-deps.sh with stand-ins for dpkg-query, id and apt-get.
  add_test(NAME ensure_deps
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_ensure_deps.sh
      ${PROJECT_SOURCE_DIR}/tools/ensure-deps.sh)
endif()
