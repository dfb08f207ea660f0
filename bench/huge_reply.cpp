// A ten-mebibyte reply of 3.4 million empty objects, and one of 160 000 small records just under the
// value cap, read as the portal client reads a reply: the time, and the memory still resident once
// the tree is gone and the next reply has been read.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "auth/json_reply.hpp"

namespace {

double resident_mb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * 4096 / 1e6;
}

std::string empty_objects() {
  std::string text = "{\"result\":{\"items\":[";
  for (int i = 0; i < 3'400'000; ++i) text += i == 0 ? "{}" : ",{}";
  return text + "]}}";
}

std::string small_records() {
  std::string text = "{\"result\":{\"items\":[";
  for (int i = 0; i < 160'000; ++i)
    text += (i == 0 ? "{\"id\":" : ",{\"id\":") + std::to_string(i) + ",\"name\":\"Имя пользователя номер\"}";
  return text + "]}}";
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto reply = qov::parse_json_reply(text);
    benchmark::DoNotOptimize(reply);
  }
  (void)qov::parse_json_reply("{}");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["text_mb"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_mb"] = static_cast<double>(usage.ru_maxrss) / 1e3;
  state.counters["resident_after_mb"] = resident_mb();
}

// Each in a process of its own for a true peak: --benchmark_filter=EmptyObjects, then =SmallRecords.
void BM_ReplyOfEmptyObjects(benchmark::State& state) {
  run(state, empty_objects());
}
BENCHMARK(BM_ReplyOfEmptyObjects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplyOfSmallRecords(benchmark::State& state) {
  run(state, small_records());
}
BENCHMARK(BM_ReplyOfSmallRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
