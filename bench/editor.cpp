// The editor with a long text: a key typed into a composer holding 3 MB, as one paragraph and as lines of
// 70 characters, in a real window (the frames that show the key, laid out, measured and drawn), and the
// line breaking alone without a window. Runs under $DISPLAY, or starts a private Xvfb when none is set.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "long_text.hpp"
#include "ui/editor_lines.hpp"
#include "ui/runtime.hpp"
#include "ui/text_metrics.hpp"
#include "ui/xvfb.hpp"

namespace {

using namespace qov;

struct EdMsg {
  ui::EditorAction action;
};

// A window with the composer's editor holding `text`, the keyboard in it.
struct Composer {
  ui::EditorContent content;
  std::unique_ptr<ui::Runtime<EdMsg>> rt;

  explicit Composer(const std::string& text) : content(text) {
    ui::Program<EdMsg> p;
    p.view = [this] {
      using U = ui::Ui<EdMsg>;
      return U::column(U::editor("ed", content)
                           .width(ui::Fill)
                           .height(64)
                           .padding(ui::Padding(9, 12))
                           .size(14)
                           .on_action([](ui::EditorAction a) { return EdMsg{std::move(a)}; }))
          .padding(10);
    };
    p.update = [this](EdMsg m) {
      content.perform(m.action);
      return ui::Task<EdMsg>{};
    };
    auto r = ui::Runtime<EdMsg>::open(ui::WindowSettings{"bench", 800, 300, 16, {}}, std::move(p));
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::exit(1);
    }
    rt = std::move(*r);
    rt->window().focus("ed");
    ui::wake_ui();
    settle();
  }
  void settle() {
    rt->pump(0);
    while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || rt->window().holds_input() ||
           rt->window().wants_frame()) {
      rt->pump(0);
    }
  }
  void type(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    SDL_PushEvent(&e);
    settle();
  }
};

void key_typed(benchmark::State& state, std::size_t line) {
  Composer c(bench::long_text(line));
  for (auto _ : state) c.type("x");
  state.counters["text_bytes"] = static_cast<double>(c.content.text().size());
}

void BM_KeyInto3MbParagraph(benchmark::State& state) {
  key_typed(state, 0);
}
BENCHMARK(BM_KeyInto3MbParagraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_KeyInto3MbOf70CharLines(benchmark::State& state) {
  key_typed(state, 70);
}
BENCHMARK(BM_KeyInto3MbOf70CharLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The line breaking alone, with fixed-width metrics: linear in the text, whatever its lines.
void BM_EditorLines(benchmark::State& state) {
  const std::string text = bench::long_text(static_cast<std::size_t>(state.range(0)));
  const ui::FixedWidthMetrics metrics(0.5f);
  for (auto _ : state) {
    ui::EditorLines lines(text, 14, 560, metrics);
    benchmark::DoNotOptimize(lines.lines().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EditorLines)->Arg(0)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace
