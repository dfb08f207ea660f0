// libFuzzer entry (off by default; needs a clang whose C++ library has std::expected, 16 or newer
// with this system's libstdc++):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON
//   ninja -C build-fuzz fuzz_api_readers
//   mkdir -p /tmp/api-corpus && cp tests/api/fuzz/corpus/* /tmp/api-corpus/
//   build-fuzz/tests/api/fuzz_api_readers -dict=tests/api/fuzz/json.dict /tmp/api-corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/fuzz/reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = qov::testing::check_api_readers({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "reader check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
