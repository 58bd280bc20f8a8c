# Hostile inputs: the end-to-end tests of refused files, the fuzz seed generator and, with
# STEREO_FUZZ (clang only), the libFuzzer targets of the image readers, the disparity map
# readers and the parameter files.
add_executable(make_fuzz_seeds fuzz/make_fuzz_seeds.cpp)
target_link_libraries(make_fuzz_seeds PRIVATE PNG::PNG TIFF::TIFF JPEG::JPEG)

find_package(ZLIB REQUIRED)  # the tests and the PNG targets mend chunk CRCs
if(BUILD_TESTING)
  add_executable(hostile_inputs_test tests/hostile_inputs_test.cpp)
  target_link_libraries(hostile_inputs_test PRIVATE stereo_params stereo_io ZLIB::ZLIB
                        GTest::gtest_main)
  target_compile_definitions(hostile_inputs_test PRIVATE
    TOLVANE_PATH="$<TARGET_FILE:tolvane>" QUIREL_PATH="$<TARGET_FILE:quirel>")
  add_dependencies(hostile_inputs_test tolvane quirel)
  gtest_discover_tests(hostile_inputs_test)
endif()

option(STEREO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(STEREO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "STEREO_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # The code under test gets libFuzzer's coverage instrumentation; every sanitizer finding
  # stops the run.
  set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  foreach(library stereo_io stereo_params stereo_pipeline stereo_evaluation)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  endforeach()
  set(fuzz_targets fuzz_png_reader fuzz_tiff_reader fuzz_jpeg_reader
                   fuzz_disparity_maps fuzz_tolvane_parameters fuzz_quirel_parameters)
  foreach(target ${fuzz_targets})
    add_executable(${target} fuzz/${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
    target_link_libraries(${target} PRIVATE stereo_params stereo_io)
  endforeach()
  target_link_libraries(fuzz_png_reader PRIVATE ZLIB::ZLIB)
  target_link_libraries(fuzz_disparity_maps PRIVATE stereo_evaluation ZLIB::ZLIB)
  target_link_libraries(fuzz_tiff_reader PRIVATE TIFF::TIFF)
  add_custom_target(fuzz_targets DEPENDS ${fuzz_targets} make_fuzz_seeds)
endif()
