qov_bench(bench_api_readers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api_readers.cpp DEPS qov_api)
