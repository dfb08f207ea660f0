qov_bench(bench_m4a_probe SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/m4a_probe.cpp DEPS qov_media)
