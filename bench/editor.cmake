qov_bench(bench_editor
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/editor.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/xvfb_main.cpp
  DEPS qov_ui SDL2::SDL2)
