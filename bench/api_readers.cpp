// Reading a 200-message page and a 200-item folder recent list, as the worker does on every sync,
// with and without the text parse; and the stored form of a 200-chat folder page.
#include <benchmark/benchmark.h>

#include <string>

#include "api/folder_recent.hpp"
#include "api/message_replies.hpp"
#include "api/records_json.hpp"
#include "json/reply_json.hpp"

namespace {

using qov::Json;

// Both generators use this count. Raising it past 1000 would leave recent items with no
// counterpart in cached_chats.
constexpr int kCount = 200;

// Builds the page once as text, so the benchmarks can choose whether parsing is inside the timed
// loop. Ids fall from 10000 to 9801, newest first, and the side lists refer back to the messages
// by id.
std::string message_page_text() {
  Json messages = Json::array(), users = Json::object(), files = Json::array(), reactions = Json::array();
  // Users are an object keyed by the id as text, unlike the array in the recent list. Ids 1 to 20
  // cover each authorId below, because i % 20 + 1 stays in that range.
  for (int u = 1; u <= 20; ++u)
    users[std::to_string(u)] = {
        {"id", u},
        {"first_name", "Имя" + std::to_string(u)},
        {"last_name", "Фамилия"},
        {"avatar", {{"src", "https://portal.example/a/" + std::to_string(u) + ".png"}}},
        {"work_position", "инженер"}};
  for (int i = 0; i < kCount; ++i) {
    // The offsets keep the formatted fields at a fixed width: the minutes run from 10 to 59, and
    // adding i to 100000000000 keeps the last uuid group at twelve digits.
    Json m = {
        {"id", 10000 - i},
        {"chatId", 77},
        {"authorId", i % 20 + 1},
        {"date", "2024-06-15T12:" + std::to_string(10 + i % 50) + ":00+03:00"},
        {"text", "Сообщение [b]номер[/b] " + std::to_string(i) + " с текстом средней длины для проверки"},
        {"unread", i < 5},
        {"uuid", "3f2a6c1e-0000-4000-8000-" + std::to_string(100000000000 + i)},
        {"params", {{"IS_EDITED", i % 7 == 0 ? "Y" : "N"}}}};
    // Every tenth message has a file, 20 in all. FILE_ID holds the same i as the file's id, and
    // that shared number is what ties the entry in files to its message.
    if (i % 10 == 0) {
      m["params"]["FILE_ID"] = {i};
      files.push_back({{"id", i},
                       {"name", "file.png"},
                       {"size", 12345},
                       {"image", Json::object()},
                       {"extension", "png"}});
    }
    // Every fourth message has a reactions entry, 50 in all, tied to it by messageId: i = 4 gives
    // 9996 in both places. The counters agree with the user lists, two for like and one for fire.
    if (i % 4 == 0) {
      reactions.push_back({{"messageId", 10000 - i},
                           {"reactionCounters", {{"like", 2}, {"fire", 1}}},
                           {"reactionUsers", {{"like", {1, 2}}, {"fire", {3}}}},
                           {"ownReactions", {"like"}}});
    }
    messages.push_back(std::move(m));
  }
  Json reply = {{"messages", messages},   {"users", users},      {"files", files},
                {"reactions", reactions}, {"hasNextPage", true}, {"hasPrevPage", false}};
  return reply.dump();
}

// Each i yields an item, a chat and a message that share ids: i = 1 gives dialog "chat1001", chat
// 1001 and message 50001. Changing one formula alone would break the joins between the lists.
std::string recent_list_text() {
  Json items = Json::array(), chats = Json::array(), messages = Json::array(), users = Json::array();
  for (int i = 0; i < kCount; ++i) {
    bool personal = i % 2 == 0;
    // Even i are personal dialogs named by the bare user id, odd i are group chats: 0 gives "1", 1
    // gives "chat1001".
    std::string dialog = personal ? std::to_string(i + 1) : "chat" + std::to_string(i + 1000);
    items.push_back({{"dialogId", dialog},
                     {"type", personal ? "user" : "chat"},
                     {"chatId", i + 1000},
                     {"pinned", i < 3},
                     {"unread", false},
                     {"dateLastActivity", "2024-06-" + std::to_string(10 + i % 18) + "T10:00:00+03:00"},
                     {"messageId", 50000 + i}});
    chats.push_back({{"dialogId", dialog},
                     {"id", i + 1000},
                     {"name", "Чат номер " + std::to_string(i)},
                     {"type", personal ? "private" : "chat"},
                     {"avatar", "https://portal.example/c/" + std::to_string(i) + ".png"},
                     {"color", "#a1b2c3"},
                     {"muteList", {5, 6}}});
    // The author is i % 30 + 1, so personal chats get odd author ids, which the users list
    // contains, and group chats get even ones, which it does not. Both the found and the absent
    // author occur.
    messages.push_back({{"id", 50000 + i},
                        {"chatId", i + 1000},
                        {"authorId", i % 30 + 1},
                        {"text", "Последнее сообщение в чате " + std::to_string(i)},
                        {"date", "2024-06-15T10:00:00+03:00"}});
    // Only personal dialogs add a user, with the id that also serves as their dialogId, which
    // gives ids 1, 3 and so on up to 199.
    if (personal)
      users.push_back({{"id", i + 1}, {"name", "Пользователь " + std::to_string(i)}, {"color", "#010203"}});
  }
  Json reply = {{"recentItems", items},
                {"chats", chats},
                {"messages", messages},
                {"users", users},
                {"hasNextPage", true}};
  return reply.dump();
}

// The dialog ids follow the same formula as recent_list_text, so the first 200 of these 1000 chats
// match the reply's items and the other 800 match none.
std::vector<qov::Chat> cached_chats() {
  std::vector<qov::Chat> cached;
  for (int i = 0; i < 1000; ++i) {
    qov::Chat c;
    c.dialog_id = i % 2 == 0 ? std::to_string(i + 1) : "chat" + std::to_string(i + 1000);
    c.title = "Кэш";
    cached.push_back(c);
  }
  return cached;
}

void BM_ReadMessagePage(benchmark::State& state) {
  // The text is parsed before the loop, so only the reading is timed. The dialog and chat id
  // passed below agree with the chatId 77 of the generated messages.
  const Json reply = *qov::parse_reply_json(message_page_text());
  for (auto _ : state) benchmark::DoNotOptimize(qov::read_message_page(reply, "chat77", 77));
}
BENCHMARK(BM_ReadMessagePage)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadMessagePage(benchmark::State& state) {
  const std::string text = message_page_text();
  for (auto _ : state) {
    // The parsed tree is local to the iteration, so freeing it is part of the measured time as
    // well.
    auto reply = qov::parse_reply_json(text);
    benchmark::DoNotOptimize(qov::read_message_page(*reply, "chat77", 77));
  }
  // Throughput is counted in bytes of JSON text, so it can be compared between pages of different
  // size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadMessagePage)->Unit(benchmark::kMicrosecond);

void BM_ParseRecentList(benchmark::State& state) {
  const Json reply = *qov::parse_reply_json(recent_list_text());
  const qov::Counters counters;
  // The cached list is built once outside the loop; only the parse that receives it is timed.
  const auto cached = cached_chats();
  for (auto _ : state) benchmark::DoNotOptimize(qov::parse_recent_list(reply, 5, counters, cached));
}
BENCHMARK(BM_ParseRecentList)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadRecentList(benchmark::State& state) {
  const std::string text = recent_list_text();
  const qov::Counters counters;
  const auto cached = cached_chats();
  for (auto _ : state) {
    auto reply = qov::parse_reply_json(text);
    benchmark::DoNotOptimize(qov::parse_recent_list(*reply, 5, counters, cached));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndReadRecentList)->Unit(benchmark::kMicrosecond);

void BM_FolderPageStoredForm(benchmark::State& state) {
  const Json reply = *qov::parse_reply_json(recent_list_text());
  // Counters and cached chats are left empty here, since the page is only the input for the
  // storing and reading back timed below.
  const qov::FolderPage page = qov::parse_recent_list(reply, 5, {}, {});
  for (auto _ : state) {
    // One iteration is a full round trip, page to text and text to page, so the time reported is
    // the sum of both directions.
    std::string text = qov::to_json(page);
    benchmark::DoNotOptimize(qov::folder_page_from_json(text));
  }
}
BENCHMARK(BM_FolderPageStoredForm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
