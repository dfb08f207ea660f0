qov_bench(bench_app
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app.cpp
  DEPS qov_app)
