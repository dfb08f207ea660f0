// libFuzzer entry for the M4A duration probe (off by default; clang only):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON -DQOV_BUILD_BENCH=OFF \
//     "-DCMAKE_CXX_FLAGS=-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"
//   ninja -C build-fuzz fuzz_m4a_probe
//   mkdir -p /tmp/m4a-corpus && cp tests/media/fuzz/corpus/* /tmp/m4a-corpus/
//   build-fuzz/tests/media/fuzz_m4a_probe /tmp/m4a-corpus
// The probe needs nothing else, so any clang also builds it on its own:
//   clang++ -std=c++2b -fsanitize=fuzzer,address,undefined -Isrc -Itests tests/media/fuzz/fuzz_probe.cpp \
//     tests/media/fuzz/probe_check.cpp src/media/m4a_probe.cpp -o /tmp/fuzz_m4a_probe
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "media/fuzz/probe_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = qov::testing::check_m4a_probe({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "probe check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
