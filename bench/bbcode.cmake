qov_bench(bench_bbcode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bbcode.cpp DEPS qov_bbcode)
