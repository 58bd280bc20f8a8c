# Scoring disparity maps against ground truth: the library, ravlin and their tests.
add_library(stereo_evaluation STATIC
  evaluation/add_disparity_error_tally.cpp
  evaluation/disparity_color_table.cpp
  evaluation/disparity_scores_of_tally.cpp
  evaluation/draw_disparity_image.cpp
  evaluation/draw_error_image.cpp
  evaluation/find_dataset_pairs.cpp
  evaluation/matcher_level_disparities.cpp
  evaluation/read_disparity_map_into_float_arr.cpp
  evaluation/read_matcher_map_into_float_arr.cpp
  evaluation/score_disparity_arr.cpp
  evaluation/tally_disparity_errors.cpp
)
target_link_libraries(stereo_evaluation PUBLIC stereo_io stereo_algorithms stereo_util PNG::PNG)

add_executable(ravlin evaluation/ravlin.cpp)
target_link_libraries(ravlin PRIVATE stereo_evaluation stereo_io stereo_algorithms)
target_compile_definitions(ravlin PRIVATE STEREO_VERSION="${PROJECT_VERSION}")

if(BUILD_TESTING)
  add_executable(evaluation_tests tests/evaluation_test.cpp)
  target_link_libraries(evaluation_tests PRIVATE stereo_evaluation stereo_io stereo_algorithms
                        GTest::gtest_main)
  target_compile_definitions(evaluation_tests PRIVATE RAVLIN_PATH="$<TARGET_FILE:ravlin>"
                             STEREO_VERSION="${PROJECT_VERSION}")
  add_dependencies(evaluation_tests ravlin)
  gtest_discover_tests(evaluation_tests)
endif()
