// Cache reads and writes at start-up size: 1 000 chats, 500 users, the open dialog's 200 newest
// messages (of 600 cached), and a 50-message page written the way the worker writes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "cache/snapshot.hpp"

namespace {

using namespace qov;

// A temporary cache on disk, filled once and shared by all benchmarks here. It owns both the
// directory and the connection, and the connection has to go first.
struct BenchCache {
  std::filesystem::path dir;
  // Optional because the database can be opened only after the constructor has made the directory,
  // and so that the destructor can close it early.
  std::optional<CacheDb> db;

  BenchCache() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qov-bench-cache-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer.
    dir = mkdtemp(tmpl.data());
    auto opened = open_cache(cache_path(dir, "https://team.example.com", 1));
    if (!opened) abort();
    db.emplace(std::move(*opened));
    fill();
  }
  // The connection is dropped before its files are deleted. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~BenchCache() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Static so that the upsert benchmark writes messages of the same make-up as fill. Everything
  // derives from the id, so building the same id again gives the same content.
  static ChatMessage message(const std::string& dialog, std::int64_t id) {
    ChatMessage m;
    m.chat_id = 77;
    m.id = id;
    m.dialog_id = dialog;
    m.author_id = 1 + id % 40;
    m.author_name = "Пользователь " + std::to_string(m.author_id);
    m.date = 1'700'000'000'000 + id * 1000;
    m.text = "Сообщение номер " + std::to_string(id) + " с [b]разметкой[/b] и ссылкой https://example.com/x";
    // The three extras fall on different multiples and can meet: id 70 has a file and reactions,
    // id 130 a file and a forward, id 7 reactions only.
    if (id % 10 == 0) m.files = {FileInfo{id, "file.pdf", 123456, false, "pdf", false, std::nullopt}};
    if (id % 7 == 0)
      m.reactions = {Reaction{"like", 2, false, {ReactionUser{1, "А", ""}, ReactionUser{2, "Б", ""}}}};
    if (id % 13 == 0) m.forward = ForwardInfo{"123", 5, "Исходный чат", "chat"};
    return m;
  }

  // Any failed write aborts, so no benchmark runs on a half-filled cache. The counts used here are
  // the ones BM_LoadStartupSnapshot checks.
  void fill() {
    std::vector<Chat> chats;
    for (int i = 0; i < 1000; ++i) {
      Chat c;
      // Multiples of three are personal dialogs with a bare number. So "chat1" and "chat2", which
      // get messages below, are in the list, while i = 3 becomes "3" and "chat3" is not.
      c.dialog_id = i % 3 ? "chat" + std::to_string(i) : std::to_string(i);
      c.chat_id = i;
      c.kind = i % 3 ? "chat" : "user";
      c.title = "Чат номер " + std::to_string(i);
      c.avatar = "https://team.example.com/upload/avatar" + std::to_string(i) + ".png";
      c.color = "#3e99ce";
      c.unread = static_cast<std::uint32_t>(i % 5);
      c.last_message =
          MessagePreview{i * 10, "Последнее сообщение чата " + std::to_string(i), i, "Автор", i, i % 4 == 0};
      c.date_last_activity = 1'700'000'000'000 + i;
      c.pinned = i % 100 == 0;
      chats.push_back(std::move(c));
    }
    if (!save_chats(*db, chats)) abort();
    std::vector<User> users;
    for (int i = 1; i <= 500; ++i)
      users.push_back(User{i, "Пользователь " + std::to_string(i),
                           "https://team.example.com/u" + std::to_string(i), "#aabbcc", "Инженер", "online"});
    if (!upsert_users(*db, users)) abort();
    std::vector<ChatMessage> messages;
    // Both dialogs use ids 1 to 600, so a message is told apart by its dialog together with its
    // id.
    for (int i = 1; i <= 600; ++i) messages.push_back(message("chat1", i));
    for (int i = 1; i <= 600; ++i) messages.push_back(message("chat2", i));
    if (!upsert_messages(*db, messages)) abort();
    std::vector<ReaderEntry> readers;
    for (int i = 1; i <= 20; ++i) readers.push_back(ReaderEntry{i, "Читатель", 600 - i});
    if (!replace_readers(*db, "chat1", readers)) abort();
    // The snapshot call names no dialog; this stored choice is what makes it return the messages
    // of "chat1".
    if (!set_open_dialog(*db, std::string("chat1"))) abort();
  }
};

// Built on the first call and destroyed at exit. Each benchmark calls it before its loop, so
// filling is never timed.
BenchCache& cache() {
  static BenchCache c;
  return c;
}

void BM_LoadStartupSnapshot(benchmark::State& state) {
  auto& c = cache();
  for (auto _ : state) {
    auto snap = load_startup_snapshot(*c.db, 1);
    // Guards against timing a wrong or partial load. 200 is the snapshot's limit on messages, not
    // the number stored, which is 600.
    if (!snap || snap->chats.size() != 1000 || snap->messages.size() != 200 || snap->users.size() != 500)
      state.SkipWithError("unexpected snapshot");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_LoadStartupSnapshot)->Unit(benchmark::kMillisecond);

// Opening main's own connection is part of the start: open, pragmas, version check, snapshot.
void BM_OpenAndLoadStartupSnapshot(benchmark::State& state) {
  // The shared connection stays open meanwhile, so each iteration opens a second one on the same
  // file and also pays for destroying it.
  auto& c = cache();
  for (auto _ : state) {
    auto db = open_cache(c.db->path());
    if (!db) state.SkipWithError("open failed");
    auto snap = load_startup_snapshot(*db, 1);
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_OpenAndLoadStartupSnapshot)->Unit(benchmark::kMillisecond);

void BM_LoadChatList(benchmark::State& state) {
  auto& c = cache();
  for (auto _ : state) {
    auto chats = load_chat_list(*c.db);
    benchmark::DoNotOptimize(chats);
  }
}
BENCHMARK(BM_LoadChatList)->Unit(benchmark::kMillisecond);

void BM_LoadMessages200(benchmark::State& state) {
  auto& c = cache();
  for (auto _ : state) {
    auto messages = load_messages(*c.db, "chat2", 200);
    benchmark::DoNotOptimize(messages);
  }
}
BENCHMARK(BM_LoadMessages200)->Unit(benchmark::kMillisecond);

// A fetched page of 50 over the newest cached messages: 40 already stored, 10 new.
void BM_UpsertMessagesPage50(benchmark::State& state) {
  auto& c = cache();
  // Moving on by 10 makes neighbouring pages share 40 ids: 560 to 609, then 570 to 619.
  std::int64_t base = 560;
  for (auto _ : state) {
    std::vector<ChatMessage> page;
    // "chat3" gets no messages from fill, so these writes leave the 600 messages of "chat1" and
    // "chat2" as the load benchmarks expect them.
    for (int i = 0; i < 50; ++i) page.push_back(BenchCache::message("chat3", base + i));
    if (!upsert_messages(*c.db, page)) state.SkipWithError("upsert failed");
    base += 10;
  }
}
BENCHMARK(BM_UpsertMessagesPage50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
