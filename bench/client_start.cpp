// Start-up of the client from a warm cache of 1 000 chats, 200 messages of the open dialog and 500
// users, under a private X server: process start to first frame as a ratio to a bare SDL window's first
// frame in the same run (goal: at most 1.5), resident memory after the first frame (goal: under 60 MB),
// and CPU while idle with the dialog open and the portal polled (goal: under 1 % of a core over
// QOV_BENCH_IDLE_SECONDS, 30 by default).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/token_store.hpp"
#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "main/e2e_client.hpp"
#include "main/e2e_portal.hpp"
#include "ui/xvfb.hpp"

namespace {

using namespace qov;
using namespace qov::test;
using Clock = std::chrono::steady_clock;

void fill_cache(const std::filesystem::path& data_dir, const std::string& portal) {
  auto db = open_cache(cache_path(data_dir, portal, kE2eUserId));
  if (!db) abort();
  std::vector<Chat> chats;
  for (int i = 0; i < 1000; ++i) {
    Chat c;
    c.dialog_id = i == 0 ? std::string(kE2eDialog) : "chat" + std::to_string(1000 + i);
    c.chat_id = i == 0 ? 5 : 1000 + i;
    c.kind = "chat";
    c.title = "Чат номер " + std::to_string(i);
    c.color = "#3e99ce";
    c.unread = static_cast<std::uint32_t>(i % 5);
    c.last_message =
        MessagePreview{i * 10, "Последнее сообщение чата " + std::to_string(i), i, "Автор", i, false};
    c.date_last_activity = 1'700'000'000'000 + 1000 - i;
    chats.push_back(std::move(c));
  }
  if (!save_chats(*db, chats)) abort();
  std::vector<User> users;
  for (int i = 1; i <= 500; ++i)
    users.push_back(User{i, "Пользователь " + std::to_string(i), "", "#aabbcc", "", ""});
  if (!upsert_users(*db, users)) abort();
  std::vector<ChatMessage> messages;
  for (int i = 1; i <= 200; ++i) {
    ChatMessage m;
    m.chat_id = 5;
    m.id = i;
    m.dialog_id = std::string(kE2eDialog);
    m.author_id = 1 + i % 40;
    m.date = 1'700'000'000'000 + i * 60'000;
    m.text = "Сообщение номер " + std::to_string(i) + " с [b]разметкой[/b]";
    messages.push_back(std::move(m));
  }
  if (!upsert_messages(*db, messages)) abort();
  if (!set_open_dialog(*db, std::string(kE2eDialog))) abort();
}

// The stored session the client starts with, written through the client's own token store.
void store_session(E2eClient& client) {
  const ProcessEnv env = client.env();
  for (const auto& [k, v] : env.set) setenv(k.c_str(), v.c_str(), 1);
  auto config = load_oauth_config();
  if (!config) abort();
  TokenSet t;
  t.portal = config->portal;
  t.user_id = kE2eUserId;
  t.access_token = "bench-access";
  t.refresh_token = "bench-refresh";
  t.expires_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      3600;
  t.client_endpoint = client.portal().rest_endpoint();
  if (!save_tokens(choose_token_store(*config), t)) abort();
}

std::optional<double> wait_for_file(const std::filesystem::path& p, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(30)) {
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) > 0 && !ec) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

double resident_mb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_ClientStartFromCache(benchmark::State& state) {
  std::string why;
  auto x = Xvfb::start(why);
  if (!x) {
    state.SkipWithError(("Xvfb unavailable: " + why).c_str());
    return;
  }
  E2eClient client;
  script_e2e_portal(client.portal());
  client.write_settings();
  fill_cache(client.data_dir(), client.portal().base_url());
  store_session(client);
  double bare_sum = 0, client_sum = 0, rss = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto bare_marker = client.dir() / "bare-marker";
    std::filesystem::remove(bare_marker);
    const auto bare_start = Clock::now();
    ClientProcess bare(QOV_BENCH_BARE_WINDOW, {bare_marker.string()}, ProcessEnv{}, client.dir().path());
    const auto bare_ms = wait_for_file(bare_marker, bare_start);
    bare.kill(SIGKILL);
    bare.wait(std::chrono::seconds(5));

    std::filesystem::remove(client.marker());
    const auto client_start = Clock::now();
    client.start();
    const auto client_ms = wait_for_file(client.marker(), client_start);
    if (!bare_ms || !client_ms) {
      state.SkipWithError("no first frame");
      return;
    }
    rss = std::max(rss, resident_mb(client.process().pid()));
    client.process().kill(SIGKILL);
    client.process().wait(std::chrono::seconds(5));
    bare_sum += *bare_ms;
    client_sum += *client_ms;
    ++runs;
    state.SetIterationTime(*client_ms / 1000.0);
  }
  state.counters["bare_first_frame_ms"] = bare_sum / runs;
  state.counters["client_first_frame_ms"] = client_sum / runs;
  state.counters["ratio"] = client_sum / bare_sum;
  state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_ClientStartFromCache)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ClientIdleWithDialogOpen(benchmark::State& state) {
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
  fill_cache(client.data_dir(), client.portal().base_url());
  store_session(client);
  for (auto _ : state) {
    client.start({"--open-dialog", std::string(kE2eDialog)});
    if (!wait_for_file(client.marker(), Clock::now())) {
      state.SkipWithError("no first frame");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the first synchronisation settles
    const std::size_t polls_before = client.portal().request_count();
    const double cpu_before = cpu_seconds(client.process().pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds(client.process().pid()) - cpu_before;
    state.counters["idle_cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["portal_requests"] = static_cast<double>(client.portal().request_count() - polls_before);
    client.process().kill(SIGKILL);
    client.process().wait(std::chrono::seconds(5));
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ClientIdleWithDialogOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
