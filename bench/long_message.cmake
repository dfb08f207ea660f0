qov_bench(bench_long_message
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/long_message.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/screen_probe.cpp
  DEPS qov_views SDL2::SDL2 GTest::gtest)
