# The shipped client's start, memory, idle load and latencies against a bare SDL window, under a private
# X server and against the fake portal (whose certificate authority the shipped client is pointed at).
add_executable(bench_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE SDL2::SDL2)
qov_warnings(bench_bare_window)
add_library(bench_present_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/present_shim.cpp)
target_link_libraries(bench_present_shim PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
qov_warnings(bench_present_shim)
if(TARGET qov-zura AND TARGET qov_e2e_client)
  find_package(X11 REQUIRED)
  add_library(bench_client_fixture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/client_fixture.cpp)
  target_include_directories(bench_client_fixture PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_client_fixture PUBLIC qov_e2e_client qov_cache qov_auth qov_config)
  qov_warnings(bench_client_fixture)
  qov_bench(bench_client_start
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_start.cpp ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    DEPS bench_client_fixture)
  qov_bench(bench_client_latency
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_latency.cpp ${PROJECT_SOURCE_DIR}/tests/ui/xvfb.cpp
    DEPS bench_client_fixture X11::X11 ${CMAKE_DL_LIBS})
  foreach(b bench_client_start bench_client_latency)
    target_compile_definitions(${b} PRIVATE
      QOV_BENCH_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>" QOV_BENCH_CLIENT="$<TARGET_FILE:qov-zura>"
      QOV_BENCH_PRESENT_SHIM="$<TARGET_FILE:bench_present_shim>")
    add_dependencies(${b} bench_bare_window bench_present_shim qov-zura)
  endforeach()
endif()
