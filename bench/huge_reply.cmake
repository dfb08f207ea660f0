qov_bench(bench_huge_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/huge_reply.cpp DEPS qov_auth)
