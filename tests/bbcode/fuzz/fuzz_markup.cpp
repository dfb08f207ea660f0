// libFuzzer entry: run with the seed corpus and dictionary beside this file, e.g.
//   fuzz_bbcode -dict=tests/bbcode/fuzz/markup.dict tests/bbcode/fuzz/corpus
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
