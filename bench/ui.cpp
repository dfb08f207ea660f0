// GUI toolkit budgets: process start to the first presented frame of the sample screen against a bare SDL
// window measured in the same run, the steady frame time of 300 wrapped message rows, and the CPU the loop
// spends idle. Runs under $DISPLAY, or starts a private Xvfb when none is set.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/runtime.hpp"
#include "ui/sample_screen.hpp"
#include "ui/xvfb.hpp"

extern char** environ;

namespace {

using namespace qov;

std::int64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string g_self;

// Child mode: prints the monotonic time of its first presented frame and exits.
int child(const std::string& mode) {
  if (mode == "bare") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1180, 760, 0);
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    SDL_SetRenderDrawColor(r, 12, 17, 24, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    std::printf("%lld\n", static_cast<long long>(monotonic_us()));
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
  }
  test::SampleState state;
  ui::Program<test::SampleMsg> p;
  p.view = [&] { return test::sample_view(state); };
  p.update = [&](test::SampleMsg m) { return test::sample_update(state, std::move(m)); };
  p.on_first_frame = [] { std::printf("%lld\n", static_cast<long long>(monotonic_us())); };
  auto rt = ui::Runtime<test::SampleMsg>::open(ui::WindowSettings{}, std::move(p));
  return rt ? 0 : 1;
}

// Microseconds from spawning the child to its first presented frame.
std::optional<double> spawn_first_frame(const char* mode) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string arg = std::string("--child=") + mode;
  char* argv[] = {g_self.data(), arg.data(), nullptr};
  const std::int64_t start = monotonic_us();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0) return std::nullopt;
  return static_cast<double>(std::atoll(buf) - start);
}

void BM_FirstFrameAgainstBareWindow(benchmark::State& state) {
  double bare = 0;
  double sample = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto b = spawn_first_frame("bare");
    const auto s = spawn_first_frame("sample");
    if (!b || !s) {
      state.SkipWithError("child failed");
      return;
    }
    bare += *b;
    sample += *s;
    ++runs;
  }
  state.counters["bare_ms"] = bare / runs / 1000.0;
  state.counters["sample_ms"] = sample / runs / 1000.0;
  state.counters["ratio"] = sample / bare;
}
BENCHMARK(BM_FirstFrameAgainstBareWindow)->Iterations(10)->Unit(benchmark::kMillisecond);

// The fonts the window waits for: the baked ranges of every size, the box of each font included.
void BM_FontsBaked(benchmark::State& state) {
  for (auto _ : state) {
    auto baked = ui::FontSet::bake();
    if (!baked) state.SkipWithError(baked.error().c_str());
    benchmark::DoNotOptimize(baked);
  }
}
BENCHMARK(BM_FontsBaked)->Unit(benchmark::kMillisecond);

// The first text with characters beyond the baked ranges (other Latin letters, signs, Greek, emoji from
// the fallback font) at one size: what the frame that first shows it pays.
void BM_FirstUseOfNewCharacters(benchmark::State& state) {
  const char* text =
      "Счёт № 12 на 100 ₽ (≈ 1 €) Zażółć Gęślą ✔ ™ ≤ ґ ә Ελληνικά "
      "😀👍🎉";
  for (auto _ : state) {
    state.PauseTiming();
    auto baked = ui::FontSet::bake();
    if (!baked) {
      state.SkipWithError(baked.error().c_str());
      return;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(baked->set.width(text, 14, false));
  }
}
BENCHMARK(BM_FirstUseOfNewCharacters)->Unit(benchmark::kMillisecond);

struct Rows {
  int tag = 0;
};

void BM_LayoutOf300WrappedRows(benchmark::State& state) {
  auto window = ui::Window::open(ui::WindowSettings{});
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto tree = test::wrapped_rows_view(300);
    ui::layout(tree.node(), (*window)->size(), (*window)->metrics());
    benchmark::DoNotOptimize(tree.node().bounds);
  }
}
BENCHMARK(BM_LayoutOf300WrappedRows)->Unit(benchmark::kMillisecond);

// Redrawing an unchanged laid-out tree: what hovering or a caret move costs.
void BM_FrameOf300WrappedRows(benchmark::State& state) {
  auto window = ui::Window::open(ui::WindowSettings{});
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return;
  }
  auto tree = test::wrapped_rows_view(300);
  ui::layout(tree.node(), (*window)->size(), (*window)->metrics());
  (*window)->frame(tree.node());
  for (auto _ : state) benchmark::DoNotOptimize((*window)->frame(tree.node()));
}
BENCHMARK(BM_FrameOf300WrappedRows)->Unit(benchmark::kMillisecond);

// A whole turn after a message: view rebuilt, laid out and drawn twice.
void BM_TurnOf300WrappedRows(benchmark::State& state) {
  auto window = ui::Window::open(ui::WindowSettings{});
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto tree = test::wrapped_rows_view(300);
    ui::layout(tree.node(), (*window)->size(), (*window)->metrics());
    (*window)->frame(tree.node());
    benchmark::DoNotOptimize((*window)->frame(tree.node()));
  }
}
BENCHMARK(BM_TurnOf300WrappedRows)->Unit(benchmark::kMillisecond);

void BM_IdleLoopCpu(benchmark::State& state) {
  test::SampleState s;
  ui::Program<test::SampleMsg> p;
  p.view = [&] { return test::sample_view(s); };
  p.update = [&](test::SampleMsg m) { return test::sample_update(s, std::move(m)); };
  auto rt = ui::Runtime<test::SampleMsg>::open(ui::WindowSettings{}, std::move(p));
  if (!rt) {
    state.SkipWithError(rt.error().c_str());
    return;
  }
  while (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) (*rt)->pump(0);
  double cpu_s = 0;
  double wall_s = 0;
  for (auto _ : state) {
    timespec c0{};
    timespec c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    const auto w0 = std::chrono::steady_clock::now();
    (*rt)->pump(1000);
    const auto w1 = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    cpu_s += static_cast<double>(c1.tv_sec - c0.tv_sec) + static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e9;
    wall_s += std::chrono::duration<double>(w1 - w0).count();
  }
  state.counters["cpu_percent"] = 100.0 * cpu_s / wall_s;
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--child=", 8) == 0) return child(argv[i] + 8);
  }
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  g_self = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv[0]);
  std::optional<test::Xvfb> xvfb;
  if (std::getenv("DISPLAY") == nullptr) {
    std::string why;
    auto started = test::Xvfb::start(why);
    if (!started) {
      std::fprintf(stderr, "no DISPLAY and no Xvfb: %s\n", why.c_str());
      return 1;
    }
    xvfb.emplace(std::move(*started));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
