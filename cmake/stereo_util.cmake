# Shared support of both programs: the thread pool, background threads and the progress meter.
add_library(stereo_util STATIC
  util/folder_names.cpp
  util/page_memory.cpp
  util/progress_meter.cpp
  util/row_feed.cpp
  util/thread_count.cpp
  util/thread_group.cpp
  util/thread_pool.cpp
)
target_link_libraries(stereo_util PUBLIC Threads::Threads)

if(BUILD_TESTING)
  add_executable(util_tests tests/thread_pool_test.cpp tests/threads_test.cpp)
  target_link_libraries(util_tests PRIVATE stereo_util GTest::gtest_main)
  gtest_discover_tests(util_tests PROPERTIES LABELS concurrency)
endif()
