// The fast history thread against a real cache file in a temporary data folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "history/fast_history.hpp"
#include "history/history_read.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPortal = "https://team.example.com";
constexpr std::int64_t kUser = 42;

// The date is derived from the id, so sorting by date and sorting by id give the same order: id
// 250 gets 1'700'000'000'250. The chat_id is 9 whatever the dialog, so the dialog string is what
// separates conversations in these tests.
ChatMessage message(std::string dialog, std::int64_t id, std::int64_t author) {
  ChatMessage m;
  m.chat_id = 9;
  m.id = id;
  m.dialog_id = std::move(dialog);
  m.author_id = author;
  m.author_name = "Автор";
  m.date = 1'700'000'000'000 + id;
  m.text = "текст " + std::to_string(id);
  return m;
}

User user(std::int64_t id) {
  return User{id, "Пользователь " + std::to_string(id), "", "", "", ""};
}

// Each test seeds a cache file first, then starts the history thread and talks to it through the
// handle. Results come back over the events channel, which the test body reads on its own thread.
// history_ is declared last and so destroyed first, while the generation counter, the channel ends
// and the temp folder still exist.
class FastHistoryTest : public ::testing::Test {
 protected:
  std::filesystem::path file(std::int64_t user_id = kUser) const {
    return cache_path(dir_.path(), kPortal, user_id);
  }

  // ASSERT_TRUE returns only from this helper, which is why it must be void; the calling test
  // carries on after a failed seed. Everything goes into the file of kUser.
  void seed(std::span<const ChatMessage> messages, std::span<const User> users) {
    auto db = open_cache(file());
    ASSERT_TRUE(db) << format_cache_error(db.error());
    ASSERT_TRUE(upsert_messages(*db, messages));
    ASSERT_TRUE(upsert_users(*db, users));
  }

  void start(HistoryReadHook hook = {}) {
    // The sink captures its own copy of events_tx_ at this moment, so start() depends on SetUp
    // having made the channel already. A failed send is deliberately ignored.
    history_.emplace(start_fast_history(
        dir_.path(), std::string(kPortal), generation_,
        [tx = events_tx_](DialogOpened e) { (void)tx.send(std::move(e)); }, std::move(hook)));
  }

  std::uint64_t bump() { return generation_.bump(); }

  // The next delivered result; fails the test after a generous bound instead of hanging.
  std::optional<DialogOpened> next_event() {
    // The value is empty on a timeout, so callers check it with ASSERT_TRUE before they
    // dereference it.
    auto r = events_rx_.recv_timeout(10s);
    return std::move(r.value);
  }

  // Requests are served in order: when a later request's result is the next event, every earlier
  // request produced none.
  void expect_nothing_before_sentinel() {
    // Author 0 means the sentinel needs no stored user. It is seeded into the file of kUser, so
    // the caller must have made kUser the current user before calling.
    std::vector<ChatMessage> sentinel{message("sentinel", 1, 0)};
    seed(sentinel, {});
    // Read here rather than passed in, so that bumps made earlier in the test do not make the
    // sentinel itself stale.
    const std::uint64_t g = generation_.current();
    history_request_open(*history_, "sentinel", g);
    auto e = next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dialog_id, "sentinel");
  }

  test::TempDir dir_{"qov-history"};
  DialogGeneration generation_;
  Sender<DialogOpened> events_tx_;
  Receiver<DialogOpened> events_rx_;
  std::optional<FastHistory> history_;

  void SetUp() override { std::tie(events_tx_, events_rx_) = make_channel<DialogOpened>(); }
};

// Authors cycle through 0, 7 and 8. The oldest delivered message, 51, has author 0 because 51 is
// divisible by 3; 52 gives 7 and 53 gives 8, hence the expected users 7 then 8. User 9 wrote only
// in chat6 and user 55 wrote nothing, so neither may appear.
TEST_F(FastHistoryTest, delivers_the_newest_200_of_250_ascending_with_their_authors_once) {
  std::vector<ChatMessage> messages;
  for (std::int64_t id = 1; id <= 250; ++id)
    messages.push_back(message("chat5", id, id % 3 == 0 ? 0 : 7 + id % 2));
  messages.push_back(message("chat6", 999, 9));  // another dialog stays out
  std::vector<User> users{user(7), user(8), user(9), user(55)};
  seed(messages, users);
  start();
  history_set_user(*history_, kUser);
  const std::uint64_t g = bump();
  history_request_open(*history_, "chat5", g);

  auto e = next_event();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dialog_id, "chat5");
  EXPECT_EQ(e->generation, g);
  EXPECT_EQ(e->user_id, kUser);
  ASSERT_EQ(e->messages.size(), 200u);
  // With 250 stored and 200 kept, the first id is 250 - 200 + 1 = 51 and the last is 250.
  for (std::size_t i = 0; i < e->messages.size(); ++i)
    EXPECT_EQ(e->messages[i].id, 51 + static_cast<std::int64_t>(i));
  EXPECT_EQ(e->messages.front().text, "текст 51");
  EXPECT_EQ(e->users, (std::vector<User>{user(7), user(8)}));
}

TEST_F(FastHistoryTest, no_event_without_user_cache_file_or_cached_messages) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7)}, {});
  start();
  const std::uint64_t g = bump();
  history_request_open(*history_, "chat5", g);  // no user yet
  history_set_user(*history_, 77);              // a user without a cache file
  history_request_open(*history_, "chat5", g);
  history_set_user(*history_, kUser);
  history_request_open(*history_, "chat-empty", g);  // nothing cached for this dialog
  history_set_user(*history_, std::nullopt);         // signed out again
  history_request_open(*history_, "chat5", g);
  // The check works because the folder for user 77 is separate from the one that seed() made for
  // kUser. The request for 77 was queued ahead of later set-user calls, which wait for the
  // thread's reply, so it has been served by now.
  EXPECT_FALSE(std::filesystem::exists(file(77).parent_path())) << "a read-only look must create nothing";
  history_set_user(*history_, kUser);
  expect_nothing_before_sentinel();
}

TEST_F(FastHistoryTest, overtaken_generation_yields_nothing_whether_queued_or_mid_read) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7), message("chat6", 2, 7)}, {});
  std::atomic<bool> raise_once{false};
  std::promise<void> raised;
  start([&] {
    // exchange disarms the hook as it fires, so the sentinel's own read passes through untouched.
    // A second pass would also call set_value again, which throws on a promise already fulfilled.
    if (!raise_once.exchange(false)) return;
    bump();
    raised.set_value();
  });
  history_set_user(*history_, kUser);
  // The first bump hands out the value and the second overtakes it, leaving stale one step behind
  // before its request is even queued.
  const std::uint64_t stale = bump();
  bump();
  history_request_open(*history_, "chat5", stale);  // already overtaken when it is taken

  raise_once = true;  // overtaken while the cache is being read
  history_request_open(*history_, "chat6", generation_.current());
  raised.get_future().wait();  // the sentinel must carry the raised value
  expect_nothing_before_sentinel();
}

TEST_F(FastHistoryTest, messages_still_delivered_when_the_users_query_fails) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7)}, std::vector<User>{user(7)});
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().string().c_str(), &db), SQLITE_OK);
    // User 7 was seeded, so an empty users list in the result comes from the missing table and not
    // from a missing row. The table is dropped before start(), so the history thread never sees
    // it.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE users", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  start();
  history_set_user(*history_, kUser);
  history_request_open(*history_, "chat5", generation_.current());
  auto e = next_event();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->messages.size(), 1u);
  EXPECT_TRUE(e->users.empty());
}

TEST_F(FastHistoryTest, a_switch_waiting_for_the_answer_finds_the_messages_already_delivered) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7), message("chat5", 2, 7)}, {});
  start();
  history_set_user(*history_, kUser);
  const std::uint64_t g = bump();
  history_request_open(*history_, "chat5", g);
  ASSERT_TRUE(history_wait_answer(*history_, g, std::chrono::steady_clock::now() + 10s));
  // try_recv does not wait, so it finds a value only if delivery came before history_wait_answer
  // returned. A timed receive here would hide the wrong order.
  auto r = events_rx_.try_recv();
  ASSERT_TRUE(r.value) << "the answer must be delivered before the wait ends";
  EXPECT_EQ(r.value->messages.size(), 2u);

  // A dialog with nothing cached is answered too, with no result.
  const std::uint64_t empty = bump();
  history_request_open(*history_, "chat-empty", empty);
  EXPECT_TRUE(history_wait_answer(*history_, empty, std::chrono::steady_clock::now() + 10s));
  EXPECT_FALSE(events_rx_.try_recv().value);
}

TEST_F(FastHistoryTest, the_wait_for_an_answer_ends_at_its_deadline_while_the_cache_is_slow) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7)}, {});
  std::promise<void> release;
  // A shared_future can be copied into the hook and waited on repeatedly, neither of which a plain
  // future's single owner allows as simply.
  auto released = release.get_future().share();
  start([released] { released.wait(); });
  history_set_user(*history_, kUser);
  const std::uint64_t g = bump();
  history_request_open(*history_, "chat5", g);
  // The hook still holds the read, so the wait can end only by its deadline. The same generation
  // is waited for again after the release, which shows that a timed-out wait does not use up the
  // answer.
  EXPECT_FALSE(history_wait_answer(*history_, g, std::chrono::steady_clock::now() + 30ms));
  release.set_value();
  EXPECT_TRUE(history_wait_answer(*history_, g, std::chrono::steady_clock::now() + 10s));
}

TEST(FastHistoryAuthors, each_non_zero_author_once_in_order_of_first_message) {
  std::vector<ChatMessage> ms{message("d", 1, 0), message("d", 2, 9), message("d", 3, 4), message("d", 4, 9),
                              message("d", 5, 0), message("d", 6, 4), message("d", 7, 1)};
  // The walk skips 0, takes 9 and 4, skips the repeated 9, the 0 and the repeated 4, then takes 1.
  // The result keeps that order and is not sorted.
  EXPECT_EQ(author_ids(ms), (std::vector<std::int64_t>{9, 4, 1}));
  std::vector<ChatMessage> no_authors{message("d", 1, 0), message("d", 2, 0)};
  EXPECT_TRUE(author_ids(no_authors).empty()) << "all-zero authors must not lead to a users query";
}

TEST_F(FastHistoryTest, messages_without_authors_carry_no_users) {
  // A row for user 0 is stored on purpose: looking up author 0 would find it, so the empty list
  // shows that zero is left out of the lookup.
  seed(std::vector<ChatMessage>{message("chat5", 1, 0), message("chat5", 2, 0)}, std::vector<User>{user(0)});
  start();
  history_set_user(*history_, kUser);
  history_request_open(*history_, "chat5", generation_.current());
  auto e = next_event();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->messages.size(), 2u);
  EXPECT_TRUE(e->users.empty());
}

TEST_F(FastHistoryTest, dropping_the_handle_mid_read_finishes_that_request_first) {
  seed(std::vector<ChatMessage>{message("chat5", 1, 7)}, {});
  std::promise<void> reading;
  std::promise<void> release;
  auto released = release.get_future().share();
  start([&, released] {
    reading.set_value();
    released.wait();
  });
  history_set_user(*history_, kUser);
  history_request_open(*history_, "chat5", generation_.current());
  // Waiting for the hook makes sure the request has been taken and its read has begun before the
  // handle is dropped.
  reading.get_future().wait();
  // The reset runs on its own thread because it may block until the read ends, and the read ends
  // only when this thread sets release.
  std::thread dropper([&] { history_.reset(); });
  release.set_value();
  dropper.join();
  auto r = events_rx_.try_recv();
  ASSERT_EQ(r.status, RecvStatus::Value);
  EXPECT_EQ(r.value->dialog_id, "chat5");
}

// The handle alone, with the test playing the thread's side of the channel.
TEST(FastHistoryHandle, set_user_with_the_value_already_sent_sends_nothing) {
  auto [tx, rx] = make_channel<HistoryRequest>();
  std::vector<std::optional<std::int64_t>> sent;
  // Stands in for the history thread: it records each user and replies, because history_set_user
  // waits for that reply. std::get throws on any request other than Quit or SetUser, so the test
  // must not open dialogs here.
  std::thread thread_side([&sent, rx = std::move(rx)]() mutable {
    while (auto req = rx.recv()) {
      if (std::holds_alternative<HistoryRequest::Quit>(req->value)) break;
      auto& set = std::get<HistoryRequest::SetUser>(req->value);
      sent.push_back(set.user);
      set.reply.send(std::monostate{});
    }
  });
  {
    // The handle takes over the thread, and its scope closes before sent is examined. The vector
    // has no lock, so the thread must have finished by then.
    FastHistory handle(tx, std::move(thread_side));
    history_set_user(handle, 5);
    history_set_user(handle, 5);
    history_set_user(handle, std::nullopt);  // absent differs from 5
    history_set_user(handle, std::nullopt);
  }
  EXPECT_EQ(sent, (std::vector<std::optional<std::int64_t>>{5, std::nullopt}));
}

TEST(FastHistoryHandle, set_user_after_the_thread_ended_does_not_wait) {
  auto [tx, rx] = make_channel<HistoryRequest>();
  { auto gone = std::move(rx); }
  FastHistory handle(tx, std::thread{});
  const auto before = std::chrono::steady_clock::now();
  history_set_user(handle, 5);
  history_request_open(handle, "chat5", 1);  // lost without a fuss
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

}  // namespace
}  // namespace qov
