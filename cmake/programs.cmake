# The two programs, the example generator and the end-to-end tests.
add_library(stereo_params STATIC
  main/choose_disparity_range.cpp
  main/early_load.cpp
  main/echo_quirel_parameters.cpp
  main/echo_tolvane_parameters.cpp
  main/encode_png_from_feed.cpp
  main/estimates_range.cpp
  main/file_in_folder.cpp
  main/find_dataset_scenes.cpp
  main/load_stereo_pair.cpp
  main/make_output_folder.cpp
  main/map_files.cpp
  main/match_into_files.cpp
  main/parameter_reader.cpp
  main/parse_command_line.cpp
  main/quirel_parameters_of_pair.cpp
  main/read_quirel_parameters.cpp
  main/read_tolvane_parameters.cpp
  main/run_dataset.cpp
  main/tolvane_parameters_of_pair.cpp
  main/warn_about_thread_count.cpp
  main/warn_of_low_consistency.cpp
  main/write_depth_and_points.cpp
  main/write_map.cpp
  main/write_seconds.cpp)
# The drivers' shared parts: parameter files, command line, loading an image ahead of its turn,
# writing the maps, tolvane's stages with their files, and the steps of a two-image run.
target_link_libraries(stereo_params PUBLIC stereo_pipeline stereo_depth stereo_fast stereo_algorithms stereo_io
                      stereo_util)
# --version prints the project's version.
target_compile_definitions(stereo_params PRIVATE STEREO_VERSION="${PROJECT_VERSION}")

add_executable(tolvane main/tolvane.cpp)
target_link_libraries(tolvane PRIVATE stereo_params stereo_pipeline stereo_fast stereo_algorithms
                      stereo_io)
target_compile_definitions(tolvane PRIVATE STEREO_VERSION="${PROJECT_VERSION}")

add_executable(quirel main/quirel.cpp)
target_link_libraries(quirel PRIVATE stereo_params stereo_pipeline stereo_fast stereo_algorithms
                      stereo_io)
target_compile_definitions(quirel PRIVATE STEREO_VERSION="${PROJECT_VERSION}")

add_executable(make_stereo_pair examples/make_stereo_pair.cpp)
target_link_libraries(make_stereo_pair PRIVATE stereo_io)

if(BUILD_TESTING)
  add_executable(program_tests
    tests/command_line_test.cpp
    tests/quirel_test.cpp
    tests/tolvane_test.cpp)
  target_link_libraries(program_tests PRIVATE stereo_params stereo_depth stereo_algorithms
                        stereo_io GTest::gtest_main)
  target_compile_definitions(program_tests PRIVATE
    TOLVANE_PATH="$<TARGET_FILE:tolvane>" QUIREL_PATH="$<TARGET_FILE:quirel>"
    STEREO_VERSION="${PROJECT_VERSION}" EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  add_dependencies(program_tests tolvane quirel)
  gtest_discover_tests(program_tests PROPERTIES LABELS concurrency)

  # tolvane --dataset on folders of each layout made by the test, scored by ravlin --dataset.
  add_executable(dataset_tests tests/dataset_test.cpp)
  target_link_libraries(dataset_tests PRIVATE stereo_params stereo_io GTest::gtest_main)
  target_compile_definitions(dataset_tests PRIVATE
    TOLVANE_PATH="$<TARGET_FILE:tolvane>" RAVLIN_PATH="$<TARGET_FILE:ravlin>")
  add_dependencies(dataset_tests tolvane ravlin)
  gtest_discover_tests(dataset_tests)

  # The run in process: the step graph, the ordered output and tolvane's stages with their files.
  add_executable(run_tests tests/run_test.cpp)
  target_link_libraries(run_tests PRIVATE stereo_params stereo_pipeline stereo_io stereo_util
                        GTest::gtest_main)
  gtest_discover_tests(run_tests PROPERTIES LABELS concurrency)
endif()
