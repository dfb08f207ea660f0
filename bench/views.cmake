qov_bench(bench_views
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/views.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_main.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/screen_probe.cpp
  DEPS qov_views SDL2::SDL2 GTest::gtest)
