# Calibration, depth and point clouds: the calib.txt reader, the depth of a disparity map and the
# PLY writer of coloured points.
add_library(stereo_depth STATIC
  depth/calibration_fault.cpp
  depth/depth_of_disparity.cpp
  depth/parse_calibration.cpp
  depth/point_cloud_of_disparity.cpp
  depth/read_calibration.cpp
  depth/write_point_cloud_into_ply.cpp
)
target_link_libraries(stereo_depth PUBLIC stereo_util)

if(BUILD_TESTING)
  add_executable(depth_tests tests/depth_test.cpp)
  target_link_libraries(depth_tests PRIVATE stereo_depth GTest::gtest_main)
  target_compile_definitions(depth_tests PRIVATE
    SHARED_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
  gtest_discover_tests(depth_tests)
endif()
