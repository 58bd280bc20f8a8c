# The image library: the extension dispatch and the TIFF, PNG and JPEG readers and writers.
add_library(stereo_io STATIC
  jpeg/read_jpeg_into_image_arr.cpp
  jpeg/read_jpeg_into_rgb_image_arr.cpp
  jpeg/write_image_arr_into_jpeg.cpp
  jpeg/write_rgb_image_arr_into_jpeg.cpp
  main/format_of_filename.cpp
  main/load_image.cpp
  main/load_rgb_image.cpp
  main/report_unrecognized_extension.cpp
  main/write_image.cpp
  main/write_rgb_image.cpp
  pfm/read_pfm_into_float_arr.cpp
  pfm/write_disparity_arr_into_pfm.cpp
  pfm/write_float_arr_into_pfm.cpp
  png/encode_gray_bytes_as_png.cpp
  png/encode_gray_rows_as_png.cpp
  png/read_disparity_png_into_float_arr.cpp
  png/read_png_into_image_arr.cpp
  png/read_png_into_rgb_image_arr.cpp
  png/read_png_into_rgba_image_arr.cpp
  png/write_disparity_arr_into_kitti_png.cpp
  png/write_encoded_png.cpp
  png/write_image_arr_into_png.cpp
  png/write_png.cpp
  png/write_png_file.cpp
  png/write_rgb_image_arr_into_png.cpp
  png/write_rgba_image_arr_into_png.cpp
  tiff/read_tiff_into_image_alpha_arr.cpp
  tiff/read_tiff_into_image_arr.cpp
  tiff/read_tiff_into_rgb_image_arr.cpp
  tiff/read_tiff_into_rgba_image_arr.cpp
  tiff/read_tiff_raster.cpp
  tiff/write_image_arr_into_tiff.cpp
  tiff/write_rgb_image_arr_into_tiff.cpp
  tiff/write_rgba_image_arr_into_tiff.cpp
  tiff/write_tiff.cpp
)
target_link_libraries(stereo_io PUBLIC stereo_util TIFF::TIFF PNG::PNG JPEG::JPEG)

if(BUILD_TESTING)
  # The tests build PNG files chunk by chunk, with zlib's deflate and CRC.
  find_package(ZLIB REQUIRED)
  add_executable(io_tests
    tests/image_io_test.cpp
    tests/jpeg_io_test.cpp
    tests/png_io_test.cpp
    tests/tiff_io_test.cpp
  )
  target_link_libraries(io_tests PRIVATE stereo_io ZLIB::ZLIB GTest::gtest_main)
  gtest_discover_tests(io_tests)
endif()
