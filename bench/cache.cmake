qov_bench(bench_cache SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cache.cpp DEPS qov_cache)
