# The example pictures' programs: a point cloud seen in perspective (render_point_cloud) and a
# depth map in colour (depth_picture); tools/make_point_cloud_picture.sh uses them for the
# README's picture. Neither is installed.
add_executable(render_point_cloud examples/render_point_cloud.cpp)
target_link_libraries(render_point_cloud PRIVATE stereo_io)
add_executable(depth_picture examples/depth_picture.cpp)
target_link_libraries(depth_picture PRIVATE stereo_io)

if(BUILD_TESTING)
  add_executable(example_picture_tests tests/example_pictures_test.cpp)
  target_link_libraries(example_picture_tests PRIVATE stereo_depth stereo_io GTest::gtest_main)
  target_compile_definitions(example_picture_tests PRIVATE
    RENDER_POINT_CLOUD_PATH="$<TARGET_FILE:render_point_cloud>"
    DEPTH_PICTURE_PATH="$<TARGET_FILE:depth_picture>")
  add_dependencies(example_picture_tests render_point_cloud depth_picture)
  gtest_discover_tests(example_picture_tests)
endif()
