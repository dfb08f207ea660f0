qov_bench(bench_worker SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/worker_sync.cpp DEPS qov_test_worker qov_worker)
