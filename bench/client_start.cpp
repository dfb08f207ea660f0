// Start-up of the shipped client (qov-zura) from a warm cache of 1 000 chats, 200 messages of the open
// dialog and 500 users, under a private X server. Exec to the first SDL_RenderPresent returning, recorded
// by the same preloaded shim for the client and a bare SDL window, in QOV_BENCH_ROUNDS interleaved rounds
// (9 by default): min/median/max of each, and the ratio of medians (goal: at most 1.5 with the cache and
// --open-dialog). Resident memory 10 s after the start (goal: under 60 MB), and CPU while idle with the
// dialog open and the portal polled (goal: under 0.4 % of a core over QOV_BENCH_IDLE_SECONDS, 30 by
// default), also with a 2 MB message as the newest of the dialog.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "client_fixture.hpp"
#include "main/e2e_client.hpp"
#include "main/e2e_portal.hpp"
#include "ui/xvfb.hpp"

namespace {

using namespace qov;
using namespace qov::test;
using namespace qov::bench;

// Exec -> first present in ms: `start` is taken just before the process is made.
std::optional<double> wait_for_present(const std::filesystem::path& record, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(30)) {
    std::ifstream in(record);
    long long ns = 0;
    if (in >> ns) {
      const auto at = Clock::time_point(std::chrono::nanoseconds(ns));
      return std::chrono::duration<double, std::milli>(at - start).count();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

ProcessEnv timed(ProcessEnv env, const std::filesystem::path& record) {
  env.set["LD_PRELOAD"] = QOV_BENCH_PRESENT_SHIM;
  env.set["QOV_BENCH_PRESENT_FILE"] = record.string();
  return env;
}

// One start: exec -> first present in ms, and the process's resident memory then.
std::optional<double> timed_start(const char* program, const std::vector<std::string>& args,
                                  const ProcessEnv& env, const std::filesystem::path& dir) {
  const auto record = dir / "present.txt";
  std::filesystem::remove(record);
  const auto start = Clock::now();
  ClientProcess p(program, args, timed(env, record), dir);
  const auto ms = wait_for_present(record, start);
  p.kill(SIGKILL);
  p.wait(std::chrono::seconds(5));
  return ms;
}

void BM_ClientStartFromCache(benchmark::State& state) {
  std::string why;
  auto x = Xvfb::start(why);
  if (!x) {
    state.SkipWithError(("Xvfb unavailable: " + why).c_str());
    return;
  }
  const char* rounds_text = std::getenv("QOV_BENCH_ROUNDS");
  const int rounds = rounds_text != nullptr ? std::max(1, std::atoi(rounds_text)) : 9;
  E2eClient client;
  script_e2e_portal(client.portal());
  client.write_settings();
  fill_cache(client.data_dir(), client.portal().base_url(), CacheShape{});
  store_session(client);
  const auto run_dir = client.dir() / "run";
  std::filesystem::create_directories(run_dir);
  ProcessEnv bare_env;
  ProcessEnv no_settings = shipped_env(client);
  no_settings.set["QOV_ENV_FILE"] = (client.dir() / "missing.env").string();
  no_settings.set["QOV_DATA_DIR"] = (client.dir() / "empty-data").string();
  const std::vector<std::string> open_dialog = {"--open-dialog", std::string(kE2eDialog)};
  // Another build of the client (QOV_BENCH_BASELINE_CLIENT, e.g. the one before a change) runs in the
  // same rounds, for a before/after side by side.
  const char* baseline = std::getenv("QOV_BENCH_BASELINE_CLIENT");
  const char* program = std::getenv("QOV_BENCH_CLIENT_PROGRAM");
  if (program == nullptr) program = QOV_BENCH_CLIENT;
  std::vector<double> bare, empty, cached, base_empty, base_cached;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      const auto b =
          timed_start(QOV_BENCH_BARE_WINDOW, {(run_dir / "bare-marker").string()}, bare_env, run_dir);
      const auto e = timed_start(program, {}, no_settings, run_dir);
      const auto c = timed_start(program, open_dialog, shipped_env(client), run_dir);
      if (!b || !e || !c) {
        state.SkipWithError("no first present");
        return;
      }
      bare.push_back(*b);
      empty.push_back(*e);
      cached.push_back(*c);
      if (baseline != nullptr) {
        const auto be = timed_start(baseline, {}, no_settings, run_dir);
        const auto bc = timed_start(baseline, open_dialog, shipped_env(client), run_dir);
        if (be) base_empty.push_back(*be);
        if (bc) base_cached.push_back(*bc);
      }
    }
    state.SetIterationTime(spread_of(cached).median / 1000.0);
  }
  const Spread sb = spread_of(bare), se = spread_of(empty), sc = spread_of(cached);
  std::printf("exec -> first present, %d rounds (ms)   min   median   max   x bare\n", rounds);
  std::printf("  bare SDL window                  %7.1f %7.1f %7.1f\n", sb.min, sb.median, sb.max);
  std::printf("  client, no settings              %7.1f %7.1f %7.1f  %.2f\n", se.min, se.median, se.max,
              se.median / sb.median);
  std::printf("  client, 1000 chats, open dialog  %7.1f %7.1f %7.1f  %.2f\n", sc.min, sc.median, sc.max,
              sc.median / sb.median);
  if (!base_empty.empty() && !base_cached.empty()) {
    const Spread be = spread_of(base_empty), bc = spread_of(base_cached);
    std::printf("  baseline, no settings            %7.1f %7.1f %7.1f  %.2f\n", be.min, be.median, be.max,
                be.median / sb.median);
    std::printf("  baseline, 1000 chats, open dialog%7.1f %7.1f %7.1f  %.2f\n", bc.min, bc.median, bc.max,
                bc.median / sb.median);
  }
  std::fflush(stdout);
  state.counters["bare_median_ms"] = sb.median;
  state.counters["no_settings_median_ms"] = se.median;
  state.counters["cached_median_ms"] = sc.median;
  state.counters["cached_min_ms"] = sc.min;
  state.counters["cached_max_ms"] = sc.max;
  state.counters["ratio"] = sc.median / sb.median;
}
BENCHMARK(BM_ClientStartFromCache)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClientMemoryAfter10Seconds(benchmark::State& state) {
  std::string why;
  auto x = Xvfb::start(why);
  if (!x) {
    state.SkipWithError(("Xvfb unavailable: " + why).c_str());
    return;
  }
  E2eClient client;
  script_e2e_portal(client.portal());
  client.write_settings();
  fill_cache(client.data_dir(), client.portal().base_url(), CacheShape{});
  store_session(client);
  for (auto _ : state) {
    ClientProcess p(QOV_BENCH_CLIENT, {"--open-dialog", std::string(kE2eDialog)}, shipped_env(client),
                    client.dir().path());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    state.counters["rss_mb"] = resident_mb(p.pid());
    std::printf("resident memory 10 s after the start: %.1f MB\n", resident_mb(p.pid()));
    std::fflush(stdout);
    p.kill(SIGKILL);
    p.wait(std::chrono::seconds(5));
    state.SetIterationTime(10);
  }
}
BENCHMARK(BM_ClientMemoryAfter10Seconds)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void idle_with_dialog_open(benchmark::State& state, bool huge_message) {
  std::string why;
  auto x = Xvfb::start(why);
  if (!x) {
    state.SkipWithError(("Xvfb unavailable: " + why).c_str());
    return;
  }
  const char* seconds_text = std::getenv("QOV_BENCH_IDLE_SECONDS");
  const int seconds = seconds_text != nullptr ? std::max(1, std::atoi(seconds_text)) : 30;
  E2eClient client;
  script_e2e_portal(client.portal());
  client.write_settings();
  CacheShape shape;
  shape.huge_newest = huge_message;
  fill_cache(client.data_dir(), client.portal().base_url(), shape);
  store_session(client);
  for (auto _ : state) {
    std::filesystem::remove(client.marker());
    ClientProcess p(QOV_BENCH_CLIENT, {"--open-dialog", std::string(kE2eDialog)}, shipped_env(client),
                    client.dir().path());
    if (!wait_for_file(client.marker(), Clock::now())) {
      state.SkipWithError("no first frame");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the first synchronisation settles
    const std::size_t polls_before = client.portal().request_count();
    const double cpu_before = cpu_seconds(p.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds(p.pid()) - cpu_before;
    const double requests = static_cast<double>(client.portal().request_count() - polls_before);
    state.counters["idle_cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["portal_requests"] = requests;
    std::printf("idle%s, %d s: %.2f %% of a core, %.0f portal requests\n",
                huge_message ? " with a 2 MB message" : "", seconds, 100.0 * cpu / seconds, requests);
    std::fflush(stdout);
    p.kill(SIGKILL);
    p.wait(std::chrono::seconds(5));
    state.SetIterationTime(seconds);
  }
}

void BM_ClientIdleWithDialogOpen(benchmark::State& state) {
  idle_with_dialog_open(state, false);
}
BENCHMARK(BM_ClientIdleWithDialogOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The same with a 2 MB message on screen: its lines are broken once, not on every frame.
void BM_ClientIdleWithAHugeMessage(benchmark::State& state) {
  idle_with_dialog_open(state, true);
}
BENCHMARK(BM_ClientIdleWithAHugeMessage)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
