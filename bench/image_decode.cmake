qov_bench(bench_image_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_decode.cpp DEPS qov_util qov_test_images)
