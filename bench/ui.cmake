qov_bench(bench_ui
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ui.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/sample_screen.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
  DEPS qov_ui qov_theme SDL2::SDL2)
