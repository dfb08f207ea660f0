// The duration probe runs on every downloaded voice note before it plays: it must read only the box
// headers, so its time stays flat however large the media data before the movie header is.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "media/m4a_probe.hpp"

namespace {

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string box(const std::string& type, const std::string& payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// "mdat" of the given size first, then the movie header, as a streaming muxer writes it.
std::string file_with_media(std::size_t media_bytes) {
  std::string mvhd =
      box("mvhd", std::string(12, '\0') + be32(44'100) + be32(441'000) + std::string(80, '\0'));
  return box("ftyp", "M4A " + be32(0) + "M4A isom") + box("mdat", std::string(media_bytes, 'x')) +
         box("moov", box("trak", std::string(4096, '\0')) + mvhd);
}

void BM_ProbeAfterMediaData(benchmark::State& state) {
  const std::string file = file_with_media(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qov::m4a_duration_ms(file));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProbeAfterMediaData)->RangeMultiplier(8)->Range(1 << 10, 25 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
