# Fast, threaded paths of the disparity search and the weighted median, bit-exact to the plain functions.
add_library(stereo_fast STATIC
  algorithms/best_median_row_kernel.cpp
  algorithms/best_search_kernel.cpp
  algorithms/both_disparity_maps_search.cpp
  algorithms/detect_occlusion_fast.cpp
  algorithms/disparity_search.cpp
  algorithms/disparity_search_kernel_avx2.cpp
  algorithms/disparity_search_kernel_avx512.cpp
  algorithms/disparity_search_kernel_neighbours_avx2.cpp
  algorithms/disparity_search_kernel_neighbours_avx512.cpp
  algorithms/disparity_search_kernel_portable.cpp
  algorithms/estimate_disparity_range.cpp
  algorithms/fill_occlusion_fast.cpp
  algorithms/fill_weight_row.cpp
  algorithms/group_rows.cpp
  algorithms/kernel_scratch.cpp
  algorithms/make_approximate_weight_factors.cpp
  algorithms/median_row_kernel_supported.cpp
  algorithms/median_3x3_fast_packed.cpp
  algorithms/normalize_image_fast.cpp
  algorithms/pack_colors.cpp
  algorithms/pack_gradients.cpp
  algorithms/search_groups.cpp
  algorithms/search_kernel_supported.cpp
  algorithms/shrink_packed_colors.cpp
  algorithms/smooth_weighted_median_fast_packed.cpp
  algorithms/unpack_colors.cpp
  algorithms/weighted_median_fast_packed.cpp
  algorithms/weighted_median_fractions.cpp
  algorithms/weighted_median_row_avx2.cpp
  algorithms/weighted_median_row_avx512.cpp
  algorithms/weighted_median_row_portable.cpp
)
target_link_libraries(stereo_fast PUBLIC stereo_algorithms stereo_util)
# Only the kernels get the wider instruction sets; they run after a processor check. None of
# these options contracts a*b + c: -ffp-contract=off stays in force.
set_source_files_properties(algorithms/disparity_search_kernel_avx2.cpp
  algorithms/disparity_search_kernel_neighbours_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
set_source_files_properties(algorithms/weighted_median_row_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2")
set_source_files_properties(algorithms/disparity_search_kernel_avx512.cpp
  algorithms/disparity_search_kernel_neighbours_avx512.cpp
  algorithms/weighted_median_row_avx512.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512dq;-mavx512vl")

# The fast stages over plain int arrays, for the tests and the benches (the programs do not use
# them).
if(BUILD_TESTING OR STEREO_BENCH)
  add_library(stereo_fast_wrappers STATIC tests/fast_wrappers.cpp)
  target_link_libraries(stereo_fast_wrappers PUBLIC stereo_fast)
endif()

if(BUILD_TESTING)
  add_executable(fast_tests
    tests/disparity_range_test.cpp
    tests/fast_disparity_search_test.cpp
    tests/fast_weighted_median_test.cpp
    tests/kernel_choice_test.cpp
    tests/subpixel_test.cpp
  )
  target_link_libraries(fast_tests PRIVATE stereo_fast_wrappers GTest::gtest_main)
  gtest_discover_tests(fast_tests PROPERTIES LABELS concurrency)

  # The disparity range estimate on the shared Middlebury scenes (skipped without them).
  add_executable(disparity_range_scene_tests tests/disparity_range_scene_test.cpp)
  target_link_libraries(disparity_range_scene_tests PRIVATE stereo_fast stereo_depth stereo_io
                        GTest::gtest_main)
  target_compile_definitions(disparity_range_scene_tests PRIVATE
    SHARED_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
  gtest_discover_tests(disparity_range_scene_tests)
  # No code built for AVX2 or AVX-512 outside its own namespace. (The static library interface
  # keeps no global outside stereo::, which the library_symbols test checks.)
  find_program(STEREO_CXXFILT NAMES c++filt)
  add_test(NAME isa_namespaces
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_isa_namespaces.sh ${CMAKE_NM} ${STEREO_CXXFILT}
      $<TARGET_FILE:stereo_fast>)
  # The check itself finds an inline function left outside the namespace.
  add_library(isa_leak_fixture STATIC tests/isa_leak_fixture_avx2.cpp)
  add_test(NAME isa_namespaces_finds_a_leak
    COMMAND ${PROJECT_SOURCE_DIR}/tests/check_isa_namespaces.sh ${CMAKE_NM} ${STEREO_CXXFILT}
      $<TARGET_FILE:isa_leak_fixture>)
  set_tests_properties(isa_namespaces_finds_a_leak PROPERTIES
    PASS_REGULAR_EXPRESSION "W leaked_helper\\(int\\) is outside namespace avx2")
endif()
