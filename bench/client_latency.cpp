// Latency and CPU of the shipped client (qov-zura) for a person's input, under a private X server with the
// input coming through XTEST as real X events, a warm cache (1 000 chats, QOV_BENCH_MESSAGES messages in
// the open dialog, 5 000 by default, 200 in the second chat) and the fake portal answering the polls.
// A preloaded shim logs every SDL_RenderPresent. Printed per kind of event (QOV_BENCH_EVENTS of each, 50 by
// default): the time from the event to the first present after it (median, p95), presents per event and
// the client's CPU per event (all threads, from /proc/<pid>/stat, the polling included). A second run
// hashes the window after each present and times a switch to the first present that already shows the
// picture the switch settles on. Then the CPU while idle with the portal polled.
// Goals: CPU per key at 5 000 messages at most 14 ms, per wheel turn at most 8 ms, a switch shown within
// 16 ms, idle at most 0.4 % of a core.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "main/e2e_portal.hpp"
#include "main/x_screen.hpp"
#include "ui/xvfb.hpp"

namespace {

using namespace qov;
using namespace qov::test;
using namespace qov::bench;
using namespace std::chrono_literals;
using Json = nlohmann::json;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::max(1, std::atoi(v)) : fallback;
}

// XTEST through the library itself: the development headers are not needed for three calls.
struct XTest {
  Display* display = nullptr;
  int (*key)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*button)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*motion)(Display*, int, int, int, unsigned long) = nullptr;

  bool open() {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    if (lib == nullptr) return false;
    key = reinterpret_cast<decltype(key)>(dlsym(lib, "XTestFakeKeyEvent"));
    button = reinterpret_cast<decltype(button)>(dlsym(lib, "XTestFakeButtonEvent"));
    motion = reinterpret_cast<decltype(motion)>(dlsym(lib, "XTestFakeMotionEvent"));
    display = XOpenDisplay(nullptr);
    return display != nullptr && key != nullptr && button != nullptr && motion != nullptr;
  }
  void sync() { XSync(display, False); }
  void move(int x, int y) {
    motion(display, -1, x, y, 0);
    sync();
  }
  // Each returns the moment before the event was sent: a stamp taken after XSync returns may come late
  // by a descheduling, and the client may well have presented by then.
  Clock::time_point press_key(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    const auto at = Clock::now();
    key(display, code, down ? True : False, 0);
    sync();
    return at;
  }
  Clock::time_point press_button(unsigned b, bool down) {
    const auto at = Clock::now();
    button(display, b, down ? True : False, 0);
    sync();
    return at;
  }
};

// The portal lists the two cached chats the switches go between and answers every page with nothing new,
// so the cache stays what the benchmark made it.
void script_portal(FakePortal& portal) {
  script_e2e_portal(portal);
  Json items = Json::array();
  for (int i = 0; i < 2; ++i) {
    items.push_back({{"id", i == 0 ? std::string(kE2eDialog) : std::string(kOtherDialog)},
                     {"type", "chat"},
                     {"title", "Чат номер " + std::to_string(i)},
                     {"chat_id", i == 0 ? 5 : 1001},
                     {"counter", 0},
                     {"avatar", {{"color", "#3e99ce"}}},
                     {"message",
                      {{"id", 1},
                       {"text", "Последнее"},
                       {"author_id", 8},
                       {"date", "2026-12-19T07:0" + std::to_string(9 - i) + ":00+00:00"}}}});
  }
  portal.set_method_reply("im.recent.list",
                          ScriptedReply::result(Json{{"items", items}, {"hasMore", false}}.dump()));
  const std::string empty = Json{{"messages", Json::array()}, {"users", Json::array()}}.dump();
  portal.set_method_reply("im.v2.Chat.Message.list", ScriptedReply::result(empty));
  portal.set_method_reply("im.v2.Chat.Message.tail", ScriptedReply::result(empty));
  portal.set_method_reply("im.dialog.messages.get", ScriptedReply::result(empty));
}

struct Running {
  std::unique_ptr<ClientProcess> process;
  std::filesystem::path log;
};

std::optional<Running> start_client(E2eClient& client, bool hashing) {
  Running r;
  r.log = client.dir() / (hashing ? "presents-hashed.log" : "presents.log");
  std::filesystem::remove(r.log);
  std::filesystem::remove(client.marker());
  ProcessEnv env = shipped_env(client);
  env.set["LD_PRELOAD"] = QOV_BENCH_PRESENT_SHIM;
  env.set["QOV_BENCH_PRESENT_LOG"] = r.log.string();
  env.set["QOV_BENCH_PRESENT_HASH"] = hashing ? "1" : "0";
  // Another build (QOV_BENCH_CLIENT_PROGRAM, e.g. the one before a change) is measured the same way.
  const char* program = std::getenv("QOV_BENCH_CLIENT_PROGRAM");
  r.process = std::make_unique<ClientProcess>(
      program != nullptr ? program : QOV_BENCH_CLIENT,
      std::vector<std::string>{"--open-dialog", std::string(kE2eDialog)}, env, client.dir().path());
  if (!wait_for_file(client.marker(), Clock::now())) return std::nullopt;
  std::this_thread::sleep_for(3s);  // the first synchronisation settles
  return r;
}

struct Timed {
  std::vector<Clock::time_point> events;
  double cpu = 0;  // seconds over the phase
  std::size_t presents = 0;
};

// Runs `one(i)` for each event, returning the event's moment; the client's CPU over the whole phase.
Timed phase(int pid, const std::filesystem::path& log, int count,
            const std::function<Clock::time_point(int)>& one) {
  Timed t;
  const std::size_t presents_before = read_presents(log).size();
  const double before = cpu_seconds(pid);
  for (int i = 0; i < count; ++i) t.events.push_back(one(i));
  std::this_thread::sleep_for(300ms);
  t.cpu = cpu_seconds(pid) - before;
  t.presents = read_presents(log).size() - presents_before;
  return t;
}

// Milliseconds from each event to the first present after it (before the next event).
std::vector<double> to_first_present(const std::vector<Clock::time_point>& events,
                                     const std::vector<Present>& presents) {
  std::vector<double> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto limit = i + 1 < events.size() ? events[i + 1] : Clock::time_point::max();
    for (const Present& p : presents) {
      if (p.at >= events[i] && p.at < limit) {
        out.push_back(std::chrono::duration<double, std::milli>(p.at - events[i]).count());
        break;
      }
    }
  }
  return out;
}

// Milliseconds from each event to the first present showing the picture of the last present before the
// next event.
std::vector<double> to_settled_picture(const std::vector<Clock::time_point>& events,
                                       const std::vector<Present>& presents) {
  std::vector<double> out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto limit = i + 1 < events.size() ? events[i + 1] : Clock::time_point::max();
    std::optional<unsigned long long> last;
    for (const Present& p : presents)
      if (p.at >= events[i] && p.at < limit) last = p.hash;
    if (!last) continue;
    for (const Present& p : presents) {
      if (p.at >= events[i] && p.hash == *last) {
        out.push_back(std::chrono::duration<double, std::milli>(p.at - events[i]).count());
        break;
      }
    }
  }
  return out;
}

// The centres of the open chat's row (drawn in the selected colour) and of the other chat's row, found by
// their avatars (#3e99ce): the list is ordered by activity, so the other row may lie above or below.
std::optional<std::pair<ScreenPoint, ScreenPoint>> chat_rows() {
  auto screen = grab_x_screen();
  if (!screen) return std::nullopt;
  auto near = [](const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
  };
  auto pixel = [&](int x, int y) {
    return &screen->pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) + x) * 4];
  };
  for (int x = 0; x < screen->width / 2; x += 4) {
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < screen->height; ++y) {
      const bool selected = near(pixel(x, y), 0x1A, 0x2C, 0x48);
      if (selected && top < 0) top = y;
      if (selected) bottom = y;
      if (!selected && top >= 0) break;
    }
    if (top < 0 || bottom - top <= 20) continue;
    const int selected_mid = (top + bottom) / 2;
    for (int ax = x; ax < std::min(screen->width, x + 80); ax += 2) {
      std::vector<int> mids;
      int run = 0;
      for (int y = 0; y <= screen->height; ++y) {
        const bool avatar = y < screen->height && near(pixel(ax, y), 0x3E, 0x99, 0xCE);
        if (avatar) ++run;
        if (!avatar && run >= 30) mids.push_back(y - run / 2 - 1);
        if (!avatar) run = 0;
      }
      std::optional<int> other;
      for (int m : mids)
        if ((m < top || m > bottom) &&
            (!other || std::abs(m - selected_mid) < std::abs(*other - selected_mid)))
          other = m;
      if (other) return std::pair{ScreenPoint{x + 40, selected_mid}, ScreenPoint{x + 40, *other}};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void print_row(const char* what, const std::vector<double>& latency, const Timed& t, int count) {
  const Spread s = spread_of(latency);
  std::printf("  %-34s %7.1f %7.1f %9.2f %10.1f\n", what, s.median, s.p95,
              static_cast<double>(t.presents) / count, 1000.0 * t.cpu / count);
}

void BM_ClientLatency(benchmark::State& state) {
  std::string why;
  auto x = Xvfb::start(why);
  if (!x) {
    state.SkipWithError(("Xvfb unavailable: " + why).c_str());
    return;
  }
  const int count = env_int("QOV_BENCH_EVENTS", 50);
  const int messages = env_int("QOV_BENCH_MESSAGES", 5000);
  const int idle_seconds = env_int("QOV_BENCH_IDLE_SECONDS", 20);
  // The portal keeps idle connections as a web server does (75 s): a fake that drops them after 1 s
  // would have every poll pay a new TLS handshake, which no real portal asks of the client.
  E2eClient client(std::chrono::seconds(75));
  script_portal(client.portal());
  client.write_settings();
  CacheShape shape;
  shape.open_messages = messages;
  shape.other_messages = 200;
  fill_cache(client.data_dir(), client.portal().base_url(), shape);
  store_session(client);
  XTest xt;
  if (!xt.open()) {
    state.SkipWithError("no XTEST");
    return;
  }
  for (auto _ : state) {
    auto run = start_client(client, false);
    if (!run) {
      state.SkipWithError("no first frame");
      return;
    }
    const int pid = run->process->pid();
    const int cx = 640;
    const int cy = 400;  // the message list of the centred window
    xt.move(cx, cy);
    std::this_thread::sleep_for(300ms);
    const Timed keys = phase(pid, run->log, count, [&](int) {
      const auto at = xt.press_key(XK_a, true);
      std::this_thread::sleep_for(30ms);
      xt.press_key(XK_a, false);
      std::this_thread::sleep_for(90ms);
      return at;
    });
    const Timed wheel = phase(pid, run->log, count, [&](int i) {
      const auto at = xt.press_button(i % 2 == 0 ? 4 : 5, true);
      xt.press_button(i % 2 == 0 ? 4 : 5, false);
      std::this_thread::sleep_for(120ms);
      return at;
    });
    const auto rows = chat_rows();
    if (!rows) {
      state.SkipWithError("the chat rows were not found on the screen");
      return;
    }
    auto click = [&](int i) {
      const ScreenPoint p = i % 2 == 0 ? rows->second : rows->first;
      xt.move(p.x, p.y);
      std::this_thread::sleep_for(150ms);
      xt.press_button(1, true);
      std::this_thread::sleep_for(40ms);
      const auto at = xt.press_button(1, false);
      std::this_thread::sleep_for(400ms);
      return at;
    };
    const int switches = std::max(2, count / 2);
    const Timed sw = phase(pid, run->log, switches, click);
    xt.move(cx, cy);
    std::this_thread::sleep_for(2s);
    const std::size_t polls_before = client.portal().request_count();
    const double idle_before = cpu_seconds(pid);
    const std::size_t idle_presents_before = read_presents(run->log).size();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double idle = 100.0 * (cpu_seconds(pid) - idle_before) / idle_seconds;
    const double polls = static_cast<double>(client.portal().request_count() - polls_before);
    const std::vector<Present> presents = read_presents(run->log);
    const std::size_t idle_presents = presents.size() - idle_presents_before;
    run->process->kill(SIGKILL);
    run->process->wait(5s);

    auto hashed = start_client(client, true);
    if (!hashed) {
      state.SkipWithError("no first frame");
      return;
    }
    xt.move(cx, cy);
    std::this_thread::sleep_for(300ms);
    const Timed sw_hashed = phase(hashed->process->pid(), hashed->log, switches, click);
    const std::vector<Present> hashed_presents = read_presents(hashed->log);
    hashed->process->kill(SIGKILL);
    hashed->process->wait(5s);

    const auto key_ms = to_first_present(keys.events, presents);
    const auto wheel_ms = to_first_present(wheel.events, presents);
    const auto switch_ms = to_first_present(sw.events, presents);
    const auto settled_ms = to_settled_picture(sw_hashed.events, hashed_presents);
    std::printf("%d messages in the open dialog, %d events of each kind\n", messages, count);
    std::printf("  event -> first present (ms)         median     p95  presents  CPU (ms)\n");
    print_row("key (press)", key_ms, keys, count);
    print_row("wheel turn", wheel_ms, wheel, count);
    print_row("dialog switch (release)", switch_ms, sw, switches);
    std::printf("  %-34s %7.1f %7.1f\n", "dialog switch, to its settled picture",
                spread_of(settled_ms).median, spread_of(settled_ms).p95);
    std::printf(
        "  idle with the portal polled: %.2f %% of a core over %d s (%.0f portal requests, %zu presents)\n",
        idle, idle_seconds, polls, idle_presents);
    std::fflush(stdout);
    state.counters["key_ms"] = spread_of(key_ms).median;
    state.counters["key_cpu_ms"] = 1000.0 * keys.cpu / count;
    state.counters["wheel_ms"] = spread_of(wheel_ms).median;
    state.counters["wheel_cpu_ms"] = 1000.0 * wheel.cpu / count;
    state.counters["switch_ms"] = spread_of(switch_ms).median;
    state.counters["switch_settled_ms"] = spread_of(settled_ms).median;
    state.counters["switch_cpu_ms"] = 1000.0 * sw.cpu / switches;
    state.counters["idle_cpu_percent"] = idle;
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_ClientLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
