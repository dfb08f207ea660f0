qov_bench(bench_session_start SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session_start.cpp DEPS qov_test_worker qov_worker)
