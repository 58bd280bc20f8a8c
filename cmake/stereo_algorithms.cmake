# The algorithms of disparity estimation, occlusion handling and the weighted median.
add_library(stereo_algorithms STATIC
  algorithms/bilateral_weight.cpp
  algorithms/box_filter.cpp
  algorithms/color_distance_squared.cpp
  algorithms/compute_cost.cpp
  algorithms/compute_cost_color.cpp
  algorithms/compute_cost_gradient.cpp
  algorithms/compute_disparity_map.cpp
  algorithms/detect_occlusion.cpp
  algorithms/error_handler.cpp
  algorithms/fill_occlusion_left_right.cpp
  algorithms/fill_occlusion_right_left.cpp
  algorithms/filter_cost.cpp
  algorithms/gradient_x.cpp
  algorithms/median.cpp
  algorithms/median_histo.cpp
  algorithms/normalize_image.cpp
  algorithms/rgb_to_grayscale.cpp
  algorithms/smooth_disparity_weighted_median.cpp
  algorithms/smooth_occlusion_weighted_median.cpp
  algorithms/smooth_weighted_median.cpp
  algorithms/subpixel_offset.cpp
  algorithms/weighted_histo.cpp
  algorithms/weighted_median.cpp
)

if(BUILD_TESTING)
  add_executable(algorithm_tests
    tests/box_filter_test.cpp
    tests/disparity_search_test.cpp
    tests/error_handler_test.cpp
    tests/matching_cost_test.cpp
    tests/occlusion_test.cpp
    tests/weighted_median_test.cpp
  )
  target_link_libraries(algorithm_tests PRIVATE stereo_algorithms GTest::gtest_main)
  gtest_discover_tests(algorithm_tests)
endif()
