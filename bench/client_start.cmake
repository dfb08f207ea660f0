# The client's start, memory and idle load against a bare SDL window; needs the end-to-end test variant.
add_executable(bench_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE SDL2::SDL2)
qov_warnings(bench_bare_window)
add_library(bench_present_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/present_shim.cpp)
target_link_libraries(bench_present_shim PRIVATE ${CMAKE_DL_LIBS})
qov_warnings(bench_present_shim)
if(TARGET qov-zura-e2e)
  qov_bench(bench_client_start
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_start.cpp ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    DEPS qov_e2e_client qov_cache qov_auth)
  target_compile_definitions(bench_client_start PRIVATE
    QOV_BENCH_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>" QOV_BENCH_CLIENT="$<TARGET_FILE:qov-zura-e2e>"
    QOV_BENCH_PRESENT_SHIM="$<TARGET_FILE:bench_present_shim>")
  add_dependencies(bench_client_start bench_bare_window bench_present_shim qov-zura-e2e)
endif()
