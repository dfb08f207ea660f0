// Markup to plain text runs on every redraw and for every notification: its time must grow
// linearly with the message, hostile messages included. Each family doubles its input so the
// reported complexity (and the per-size times) show the growth.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bbcode/bbcode.hpp"

namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

void run(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    std::string plain = qov::bbcode_to_plain_text(input);
    benchmark::DoNotOptimize(plain);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Openers whose closers never come: each one asks for its closer.
void BM_UnclosedBold(benchmark::State& state) {
  run(state, repeat("[B]", state.range(0)));
}
void BM_UnclosedUrl(benchmark::State& state) {
  run(state, repeat("[URL=https://e.example]", state.range(0)));
}
void BM_UnclosedMixed(benchmark::State& state) {
  run(state, repeat("[B][I][COLOR=#123456][USER=1][CODE][IMG]", state.range(0)));
}
// Every opener finds the same closer at the very end: a deep style stack.
void BM_SharedCloser(benchmark::State& state) {
  run(state, repeat("[B]", state.range(0)) + "x[/B]");
}
// Closers without openers, and brackets that are no tags.
void BM_StrayClosersAndBrackets(benchmark::State& state) {
  run(state, repeat("[/B][/LIST][ [x] ]", state.range(0)));
}
// An ordinary message with a bit of every tag.
void BM_TypicalMessage(benchmark::State& state) {
  run(state,
      repeat("Привет, [USER=42]Анна[/USER]! [B]Важно:[/B] см. [URL=https://e.example/doc]документ[/URL]"
             "[LIST][*]пункт [I]один[/I][*]пункт два[/LIST][CODE]x = [1][/CODE]\n",
             state.range(0)));
}
void BM_PlainText(benchmark::State& state) {
  run(state, repeat("Обычный текст сообщения без разметки. ", state.range(0)));
}

#define QOV_DOUBLING(bm) BENCHMARK(bm)->RangeMultiplier(2)->Range(1 << 12, 1 << 17)->Complexity(benchmark::oN)
QOV_DOUBLING(BM_UnclosedBold);
QOV_DOUBLING(BM_UnclosedUrl);
QOV_DOUBLING(BM_UnclosedMixed);
QOV_DOUBLING(BM_SharedCloser);
QOV_DOUBLING(BM_StrayClosersAndBrackets);
QOV_DOUBLING(BM_TypicalMessage);
QOV_DOUBLING(BM_PlainText);

// The budget case: 100 000 unclosed "[B]" must convert well under 100 ms.
BENCHMARK(BM_UnclosedBold)->Arg(100000)->Unit(benchmark::kMillisecond)->Name("BM_Budget_100000_UnclosedBold");

}  // namespace

BENCHMARK_MAIN();
