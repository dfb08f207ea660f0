// Session start with a large cache: from the worker's start with a stored session to the first
// chat list it posts, against the fake portal (HTTPS on loopback), with a 250 MB cache read cold
// (the page cache dropped before each start) and warm. Then the opening of that cache alone, with
// and without SQLite's quick check, cold: what a page check on the session's road would cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "cache/cache_renewal.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "support/worker_harness.hpp"

namespace {

using namespace qov;
using namespace qov::test;
namespace fs = std::filesystem;

constexpr std::uintmax_t kCacheBytes = 250ull * 1'000'000;

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Built once and kept between runs (building takes a while).
fs::path big_cache() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "qov-bench-cache-250mb" / "cache.db";
    if (size_of(p) >= kCacheBytes) return p;
    auto db = open_cache(p);
    if (!db) return p;
    std::vector<Chat> chats;
    for (int c = 0; c < 200; ++c) {
      Chat chat;
      chat.dialog_id = "chat" + std::to_string(c + 1);
      chat.chat_id = c + 1;
      chat.title = "Чат " + std::to_string(c + 1);
      chats.push_back(chat);
    }
    (void)save_chats(*db, chats);
    const std::string text(900, 'a');
    // Grown on from what an earlier run left; ids go on above the file's size, so none repeats.
    std::int64_t id = static_cast<std::int64_t>(size_of(p)) + 1;
    while (size_of(p) < kCacheBytes) {
      for (int round = 0; round < 10; ++round) {
        std::vector<ChatMessage> batch;
        for (int i = 0; i < 2000; ++i, ++id) {
          ChatMessage m;
          m.chat_id = id % 200 + 1;
          m.dialog_id = "chat" + std::to_string(m.chat_id);
          m.id = id;
          m.author_id = 5;
          m.date = WorkerHarness::kStartMs + id;
          m.text = text + std::to_string(id);
          batch.push_back(std::move(m));
        }
        if (!upsert_messages(*db, batch)) return p;
      }
      (void)db->conn().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    return p;
  }();
  return path;
}

// Written back and dropped from the page cache, so the next read comes from the disk: the whole
// page cache as after a boot (the program's own files included) when the benchmark may (root), else
// the cache file's pages alone. "page_cache" says which: 1 for the whole.
bool drop_pages(const fs::path& file) {
  ::sync();
  if (const int all = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC); all >= 0) {
    const bool dropped = ::write(all, "3\n", 2) == 2;
    ::close(all);
    if (dropped) return true;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  return false;
}

void read_all(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

class FirstChatList final : public WorkerEventSink {
 public:
  void post(WorkerEvent event) override {
    std::lock_guard lock(mu_);
    if (!at_ && std::holds_alternative<ev::ChatsLoaded>(event)) at_ = std::chrono::steady_clock::now();
  }
  std::optional<std::chrono::steady_clock::time_point> at() const {
    std::lock_guard lock(mu_);
    return at_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> at_;
};

void BM_SessionStartToFirstChatList(benchmark::State& state) {
  const bool cold = state.range(0) == 1;
  const fs::path prepared = big_cache();
  if (size_of(prepared) < kCacheBytes) {
    state.SkipWithError("the 250 MB cache could not be built");
    return;
  }
  bool whole_page_cache = false;
  std::vector<double> each;
  for (auto _ : state) {
    WorkerHarness h;
    h.script_user();
    h.portal.script("im.recent.list", ScriptedReply::result(recent_list_json({{"chat1", "Чат 1", 1}})));
    h.quiet_portal();
    const fs::path file = h.cache_file();
    fs::create_directories(file.parent_path());
    fs::create_hard_link(prepared, file);
    if (cold)
      whole_page_cache = drop_pages(prepared);
    else
      read_all(prepared);
    auto sink = std::make_shared<FirstChatList>();
    WorkerConfig config = h.config(h.tokens());
    config.ui_events = sink;
    const auto started = std::chrono::steady_clock::now();
    h.start_with(std::move(config));
    const auto first = sink->at();
    if (!first) {
      state.SkipWithError("no chat list was posted");
      return;
    }
    const double took = std::chrono::duration<double>(*first - started).count();
    state.SetIterationTime(took);
    each.push_back(took);
    h.stop();
  }
  state.counters["cache_MB"] = static_cast<double>(size_of(prepared)) / 1e6;
  if (cold) state.counters["page_cache"] = whole_page_cache ? 1 : 0;
  std::sort(each.begin(), each.end());
  if (!each.empty()) state.counters["median_ms"] = each[each.size() / 2] * 1000;
}
BENCHMARK(BM_SessionStartToFirstChatList)
    ->ArgName("cold")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_OpenLargeCacheCold(benchmark::State& state) {
  const PageCheck check = state.range(0) == 1 ? PageCheck::Quick : PageCheck::Skip;
  const fs::path prepared = big_cache();
  for (auto _ : state) {
    state.PauseTiming();
    (void)drop_pages(prepared);
    state.ResumeTiming();
    CacheOpening opened = open_or_renew_cache(prepared, check);
    benchmark::DoNotOptimize(opened.db.has_value());
    if (!opened.db || opened.moved_aside) {
      state.SkipWithError("the cache did not open as it was");
      return;
    }
  }
}
BENCHMARK(BM_OpenLargeCacheCold)
    ->ArgName("quick_check")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
