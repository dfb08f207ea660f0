// libFuzzer entry (built only with clang and QOV_FUZZ=ON):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON && ninja -C build-fuzz fuzz_bbcode
//   mkdir -p /tmp/markup-corpus && cp tests/bbcode/fuzz/corpus/* /tmp/markup-corpus/
//   build-fuzz/tests/bbcode/fuzz_bbcode -dict=tests/bbcode/fuzz/markup.dict /tmp/markup-corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bbcode/fuzz/markup_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = qov::testing::check_markup_reader({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "markup reader check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
