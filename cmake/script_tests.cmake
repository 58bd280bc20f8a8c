# Tests of the build's front end and of the README's shell recipes.
if(BUILD_TESTING)
  # tools/ensure-deps.sh with stand-ins for dpkg-query, id and apt-get.
  add_test(NAME ensure_deps
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_ensure_deps.sh
      ${PROJECT_SOURCE_DIR}/tools/ensure-deps.sh)
  # The README's multi-host GNU parallel recipe through an sshd that the test starts on this
  # host; skipped (exit 77) where sshd, GNU parallel or rsync is missing or sshd cannot start.
  add_test(NAME parallel_over_ssh
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_parallel_over_ssh.sh $<TARGET_FILE:tolvane>
      $<TARGET_FILE:make_stereo_pair> ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(parallel_over_ssh PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
