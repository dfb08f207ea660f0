// Previews of images that declare large sizes: time per decode and the peak resident size a decode
// adds (counter "peak_MiB", measured in a child process), which must stay near a few rows plus the
// fitted 480 x 480 image whatever the declared size. Pages the parent already holds are shared with
// the child, so after the first benchmark the figure can read low: filter to one benchmark for an
// exact one.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "avatars/test_images.hpp"
#include "util/image_decode.hpp"

namespace {

std::string grey_png(std::uint32_t w, std::uint32_t h, int depth, bool interlaced) {
  return qov::test::encode_png_rows({w, h, 0, depth, interlaced}, [=](std::uint32_t y, std::uint8_t* row) {
    std::memset(row, static_cast<int>(y & 0xff), std::size_t{w} * depth / 8);
  });
}

std::string photo_jpeg(std::uint32_t w, std::uint32_t h, bool progressive) {
  return qov::test::encode_jpeg_rows({w, h, 3, progressive}, [=](std::uint32_t y, std::uint8_t* row) {
    for (std::uint32_t x = 0; x < w; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x / 8);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y / 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 16);
    }
  });
}

long child_peak_kib(const std::string* bytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Fresh mappings for large blocks, so that heap the parent freed and kept does not hide them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (bytes) benchmark::DoNotOptimize(qov::decode_fitted(*bytes, qov::kMaxDecodedSide, 480));
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

void run(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(qov::decode_fitted(bytes, qov::kMaxDecodedSide, 480));
  state.counters["peak_MiB"] = static_cast<double>(child_peak_kib(&bytes) - child_peak_kib(nullptr)) / 1024;
  state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024;
}

void BM_GreyPng(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  run(state, grey_png(side, side * 3 / 4, static_cast<int>(state.range(1)), state.range(2) != 0));
}
BENCHMARK(BM_GreyPng)
    ->ArgsProduct({{1024, 4096, 8192}, {8, 16}, {0, 1}})
    ->ArgNames({"side", "bits", "interlaced"})
    ->Unit(benchmark::kMillisecond);

void BM_RefusedPng(benchmark::State& state) {
  run(state, grey_png(8192, 8192, static_cast<int>(state.range(0)), false));
}
BENCHMARK(BM_RefusedPng)->Arg(8)->Arg(16)->ArgName("bits")->Unit(benchmark::kMillisecond);

void BM_PhotoJpeg(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  run(state, photo_jpeg(side, side * 3 / 4, state.range(1) != 0));
}
BENCHMARK(BM_PhotoJpeg)
    ->ArgsProduct({{1024, 4096, 8192}, {0, 1}})
    ->ArgNames({"side", "progressive"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
