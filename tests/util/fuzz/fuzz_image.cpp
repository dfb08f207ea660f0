// libFuzzer entry for the image decoder and the fit (built with clang and QOV_FUZZ=ON; scripts/fuzz-replay
// builds it and replays the corpus):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQOV_FUZZ=ON -DQOV_BUILD_TESTS=OFF \
//     -DQOV_BUILD_BENCH=OFF && ninja -C build-fuzz fuzz_image
//   mkdir -p /tmp/image-corpus && cp tests/util/fuzz/corpus/* /tmp/image-corpus/
//   build-fuzz/tests/util/fuzz_image -dict=tests/util/fuzz/image.dict /tmp/image-corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/fuzz/image_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = qov::testing::check_image_decode({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "image decode check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
