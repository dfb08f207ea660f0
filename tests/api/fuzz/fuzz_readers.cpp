// libFuzzer entry (off by default). It needs clang 16 or newer; this system's libstdc++ offers
// std::expected only when the compiler claims C++20 concepts, which clang 16 supports but does not
// advertise, hence the macro override:
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON -DQOV_BUILD_BENCH=OFF \
//     "-DCMAKE_CXX_FLAGS=-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"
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
