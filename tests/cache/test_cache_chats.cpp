// The cached chat list and users.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "api/records_json.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::CacheTest;
using testing_cache::make_chat;
using testing_cache::make_message;

// Adds a helper that reduces the loaded list to its dialog ids, so order and membership can be
// checked in one comparison.
class ChatCache : public CacheTest {
 protected:
  std::vector<std::string> list_ids() {
    auto chats = load_chat_list(db());
    EXPECT_TRUE(chats.has_value());
    std::vector<std::string> ids;
    if (chats) {
      for (const auto& c : *chats) ids.push_back(c.dialog_id);
    }
    return ids;
  }
};

// A chat that is not there is no error: load_chat succeeds and holds an empty optional. The outer
// has_value speaks of the read, the inner one of the chat.
TEST_F(ChatCache, EmptyTableGivesEmptyListAndNoChat) {
  auto list = load_chat_list(db());
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  auto one = load_chat(db(), "chat1");
  ASSERT_TRUE(one.has_value());
  EXPECT_FALSE(one->has_value());
}

TEST_F(ChatCache, EveryStoredFieldRoundTrips) {
  Chat c = make_chat("chat5", 1'700'000'000'123, true);
  c.avatar = "https://p.example/a.png";
  c.color = "#aabbcc";
  c.unread = 5;
  c.unread_marked = true;
  c.muted = true;
  c.marked_id = 77;
  c.last_read_message_id = 76;
  c.last_message = MessagePreview{76, "привет [b]мир[/b]", 12, "Анна", 1'700'000'000'000, true};
  // Set on purpose although the cache drops it, so the comparison below shows that it reads back
  // unset.
  c.presence = UserPresence{12, kPresenceOnline, std::nullopt};
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{c}).has_value());
  auto back = load_chat(db(), "chat5");
  ASSERT_TRUE(back.has_value() && back->has_value());
  Chat expected = c;
  expected.presence.reset();  // never stored
  EXPECT_EQ(**back, expected);
  // Compares the stored text itself, so the order of the keys and the lack of spaces are fixed as
  // well.
  EXPECT_EQ(
      rows("SELECT last_message_json FROM chats"),
      std::vector<std::string>{R"({"id":76,"text":"привет [b]мир[/b]","author_id":12,"author_name":"Анна",)"
                               R"("date":1700000000000,"has_file":true})"});
}

// pinned-old leads in spite of activity 1, then come 90, the two chats with 50, and 10. Within the
// tie "chat10" stands before "chat9" because the byte '1' is below '9'; the number is not read as
// a number.
TEST_F(ChatCache, ListOrderIsPinnedThenActivityThenDialogIdBytes) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("chat9", 50), make_chat("chat10", 50),
                                                 make_chat("old", 10), make_chat("pinned-old", 1, true),
                                                 make_chat("new", 90)})
                  .has_value());
  EXPECT_EQ(list_ids(), (std::vector<std::string>{"pinned-old", "new", "chat10", "chat9", "old"}));
}

// Row i has the id c(1000 + i) and activity 5000 - i. Row 1000 is pinned and takes the first
// place, which leaves 999 places for rows 0 to 998. So c1998 is the last one in and row 999,
// c1999, is left out.
TEST_F(ChatCache, ListStopsAt1000AndLeavesOutTheLastInOrder) {
  std::vector<Chat> chats;
  for (int i = 0; i < 1001; ++i)
    chats.push_back(make_chat("c" + std::to_string(1000 + i), 5000 - i, i == 1000));
  ASSERT_TRUE(save_chats(db(), chats).has_value());
  auto ids = list_ids();
  ASSERT_EQ(ids.size(), 1000u);
  EXPECT_EQ(ids.front(), "c2000");  // pinned, although the oldest
  EXPECT_EQ(ids.back(), "c1998");
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "c1999"), ids.end());
}

// Previews must be exactly the six-key object; anything else reads as no preview, never as an error.
TEST_F(ChatCache, LastMessageJsonIsStrictAndNeverFailsTheRead) {
  struct Case {
    const char* name;
    const char* json;  // nullptr: SQL NULL
    bool readable;
  } cases[] = {
      {"null", nullptr, false},
      {"empty object", "{}", false},
      {"not json", "not json", false},
      {"missing has_file", R"({"id":1,"text":"t","author_id":2,"author_name":"n","date":3})", false},
      {"duplicate key",
       R"({"id":1,"id":1,"text":"t","author_id":2,"author_name":"n","date":3,"has_file":false})", false},
      {"trailing text", R"({"id":1,"text":"t","author_id":2,"author_name":"n","date":3,"has_file":false} x)",
       false},
      {"id as text", R"({"id":"1","text":"t","author_id":2,"author_name":"n","date":3,"has_file":false})",
       false},
      {"id as float", R"({"id":1.0,"text":"t","author_id":2,"author_name":"n","date":3,"has_file":false})",
       false},
      {"keys reordered, unknown key, spaces",
       R"( {"has_file":false,"date":3,"extra":[1],"author_name":"n","author_id":2,"text":"t","id":1} )",
       true},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that front() below is the row just inserted.
    exec("DELETE FROM chats");
    sqlite3_stmt* st = nullptr;
    // Plain SQL gets text into the column that does not come from the cache's own writer.
    ASSERT_EQ(
        sqlite3_prepare_v2(db().conn().raw(),
                           "INSERT INTO chats(dialog_id, chat_id, last_message_json) VALUES ('d', 1, ?1)", -1,
                           &st, nullptr),
        SQLITE_OK);
    // A parameter that is not bound stays NULL, which is what the first case needs.
    if (c.json) sqlite3_bind_text(st, 1, c.json, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    auto list = load_chat_list(db());
    ASSERT_TRUE(list.has_value()) << c.name;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().last_message.has_value(), c.readable) << c.name;
    if (c.readable) {
      // The readable case has its keys in another order, one extra key and spaces around the
      // object, and must still give these values.
      EXPECT_EQ(*list->front().last_message, (MessagePreview{1, "t", 2, "n", 3, false}));
    }
  }
}

TEST_F(ChatCache, UnreadKeepsTheLow32BitsOfTheStoredValue) {
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
  exec("INSERT INTO chats(dialog_id, chat_id, unread) VALUES ('d', 1, 4294967297)");
  auto chat = load_chat(db(), "d");
  ASSERT_TRUE(chat.has_value() && chat->has_value());
  EXPECT_EQ((*chat)->unread, 1u);
}

// One blob in title fails the whole read; the good chat saved before it is not returned on its
// own. The error text has to name the column, so the broken row can be tracked down.
TEST_F(ChatCache, WrongTypeInARequiredColumnFailsTheWholeList) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("good", 1)}).has_value());
  exec("INSERT INTO chats(dialog_id, chat_id, title) VALUES ('bad', 1, x'00ff')");
  auto list = load_chat_list(db());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().kind, CacheError::Kind::Sqlite);
  EXPECT_NE(format_cache_error(list.error()).find("title"), std::string::npos)
      << format_cache_error(list.error());
}

// The second record leaves marked_id and the preview at their defaults. Equality with it shows
// that the upsert clears old values instead of merging them.
TEST_F(ChatCache, UpsertOverwritesEveryColumn) {
  Chat c = make_chat("d", 10);
  c.marked_id = 3;
  c.last_message = MessagePreview{1, "a", 2, "b", 3, false};
  ASSERT_TRUE(upsert_chat(db().conn(), c).has_value());
  Chat changed = make_chat("d", 20);
  changed.title = "Новое";
  ASSERT_TRUE(upsert_chat(db().conn(), changed).has_value());
  auto back = load_chat(db(), "d");
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ(**back, changed);
}

TEST_F(ChatCache, LoadChatKeepsItsStatementInTheCache) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("d", 1)}).has_value());
  // Counted after the save, so that statements kept by the writer are not taken for the reader's.
  const auto before = db().conn().cached_statement_count();
  // The calls look for "none", "d" and "none". Hits and misses together may add one statement, so
  // each call has to reuse it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(load_chat(db(), i % 2 ? "d" : "none").has_value());
  EXPECT_EQ(db().conn().cached_statement_count(), before + 1);
}

// prune_chats takes the complete new list: "keep" is updated, "fresh" is added, and "gone" is
// removed with its readers. The message of "gone" stays in the table although its chat row is
// gone.
TEST_F(ChatCache, PruneRemovesMissingChatsWithTheirReadersButKeepsMessages) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("keep", 1), make_chat("gone", 2)}).has_value());
  ASSERT_TRUE(replace_readers(db(), "gone", std::vector<ReaderEntry>{{1, "A", 5}}).has_value());
  ASSERT_TRUE(replace_readers(db(), "keep", std::vector<ReaderEntry>{{1, "A", 5}}).has_value());
  ASSERT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{make_message("gone", 5)}).has_value());
  Chat updated = make_chat("keep", 3);
  updated.title = "обновлён";
  ASSERT_TRUE(prune_chats(db(), std::vector<Chat>{updated, make_chat("fresh", 4)}).has_value());
  EXPECT_EQ(list_ids(), (std::vector<std::string>{"fresh", "keep"}));
  EXPECT_EQ(rows("SELECT dialog_id FROM readers"), std::vector<std::string>{"keep"});
  EXPECT_EQ(rows("SELECT dialog_id, id FROM messages"), std::vector<std::string>{"gone|5"});
  EXPECT_EQ(rows("SELECT title FROM chats WHERE dialog_id = 'keep'"), std::vector<std::string>{"обновлён"});

  // An empty list counts as a complete one too, so it removes every chat and its readers.
  ASSERT_TRUE(prune_chats(db(), std::vector<Chat>{}).has_value());
  EXPECT_TRUE(list_ids().empty());
  EXPECT_TRUE(rows("SELECT * FROM readers").empty());
}

TEST_F(ChatCache, FailedBatchLeavesTheTableAsBefore) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("a", 1)}).has_value());
  // The trigger refuses the insert of chat b alone, so a batch can fail after an earlier row has
  // gone in.
  exec(
      "CREATE TRIGGER no_b BEFORE INSERT ON chats WHEN NEW.dialog_id = 'b' BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  // z comes before b in the list, so it must vanish again when b is refused.
  auto saved = save_chats(db(), std::vector<Chat>{make_chat("z", 1), make_chat("b", 1)});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(format_cache_error(saved.error()), "SQZura: refused");
  // This list leaves out a and contains the refused b. Chat a must still be there afterwards,
  // although a prune that succeeded would have removed it.
  auto pruned = prune_chats(db(), std::vector<Chat>{make_chat("b", 1)});
  ASSERT_FALSE(pruned.has_value());
  EXPECT_EQ(list_ids(), std::vector<std::string>{"a"});
  // A transaction left open by the failure would make the next BEGIN on this connection fail.
  EXPECT_FALSE(db().conn().in_transaction());
}

// Chat b goes first to show that the open dialog survives the deletion of another chat. Deleting a
// then clears the mark along with a's readers.
TEST_F(ChatCache, DeleteCachedChatDropsOpenDialogOnlyWhenItIsThatChat) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("a", 1), make_chat("b", 1)}).has_value());
  ASSERT_TRUE(replace_readers(db(), "a", std::vector<ReaderEntry>{{1, "A", 5}}).has_value());
  ASSERT_TRUE(set_open_dialog(db(), std::string("a")).has_value());
  ASSERT_TRUE(delete_cached_chat(db(), "b").has_value());
  // The star unwraps the result of the read; what is compared is the inner optional, which is
  // empty when no dialog is marked open.
  EXPECT_EQ(*meta_get(db(), kMetaOpenDialog), std::optional<std::string>("a"));
  ASSERT_TRUE(delete_cached_chat(db(), "a").has_value());
  EXPECT_EQ(*meta_get(db(), kMetaOpenDialog), std::nullopt);
  EXPECT_TRUE(list_ids().empty());
  EXPECT_TRUE(rows("SELECT * FROM readers").empty());
}

TEST_F(ChatCache, SaveChatsWithAnEmptyListOpensNoTransaction) {
  // An open outer transaction would make a nested BEGIN fail.
  ASSERT_TRUE(db().conn().execute_batch("BEGIN").has_value());
  EXPECT_TRUE(save_chats(db(), std::vector<Chat>{}).has_value());
  EXPECT_TRUE(upsert_users(db(), std::vector<User>{}).has_value());
  EXPECT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{}).has_value());
  EXPECT_TRUE(delete_messages(db(), "d", std::vector<std::int64_t>{}).has_value());
  // COMMIT needs the outer transaction to be open still, so it would also fail if one of the calls
  // above had ended it.
  ASSERT_TRUE(db().conn().execute_batch("COMMIT").has_value());
}

TEST_F(ChatCache, UsersShareOneStampAndLaterDuplicatesWin) {
  // User 7 is listed twice with different names; the second one, "Семь бис", must be kept.
  std::vector<User> users{{7, "Семь", "", "", "", ""},
                          {3, "Три", "a.png", "#fff", "Инженер", "online"},
                          {7, "Семь бис", "", "", "", ""}};
  // The explicit stamp makes the stored value predictable; the later call leaves it out and takes
  // the clock.
  ASSERT_TRUE(upsert_users(db(), users, 1234).has_value());
  EXPECT_EQ(rows("SELECT id, name, updated_at FROM users ORDER BY id"),
            (std::vector<std::string>{"3|Три|1234", "7|Семь бис|1234"}));
  // The clock is read once per call, not once per user.
  std::vector<User> many;
  for (int i = 0; i < 300; ++i) many.push_back(User{1000 + i, "u", "", "", "", ""});
  many.push_back(User{9, "Девять", "", "", "", ""});
  ASSERT_TRUE(upsert_users(db(), many).has_value());
  // 301 is the 300 users of the loop plus user 9. Users 3 and 7 are left out because they carry
  // the stamp 1234. One distinct value means one clock reading, and the lower bound rules out a
  // stamp in seconds.
  EXPECT_EQ(
      rows("SELECT count(*), count(DISTINCT updated_at) FROM users WHERE id >= 9 AND id <> 3 AND id <> 7"
           " AND updated_at > 1600000000000"),
      std::vector<std::string>{"301|1"});
  // Leaves users 3, 7 and 9, so three are expected below and user 3 comes first.
  exec("DELETE FROM users WHERE id >= 1000");
  auto all = load_all_users(db());
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], users[1]);
  // Id 7 is asked for twice and 555 does not exist: a repeated id gives one user, an unknown one
  // is skipped, and the result is ordered by id, not as asked.
  auto some = load_users_by_ids(db(), std::vector<std::int64_t>{7, 3, 7, 555});
  ASSERT_TRUE(some.has_value());
  ASSERT_EQ(some->size(), 2u);
  EXPECT_EQ((*some)[0].id, 3);
  EXPECT_EQ((*some)[1].id, 7);
  EXPECT_TRUE(load_users_by_ids(db(), std::vector<std::int64_t>{})->empty());
  EXPECT_EQ(*load_user(db(), 3), std::optional<User>(users[1]));
  EXPECT_EQ(*load_user(db(), 4), std::nullopt);
}

// Outside text only ever travels as bound parameters.
TEST_F(ChatCache, QuotesInTextsAreStoredAsTheyAre) {
  // Pasted into a statement, this id would end the text literal and drop the table; as a bound
  // value it is just an odd id.
  Chat c = make_chat("x'); DROP TABLE chats; --", 1);
  c.title = "O'Brien \"quoted\"";
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{c}).has_value());
  // Taken as a plain value this matches no chat, so the saved one must still load.
  ASSERT_TRUE(delete_cached_chat(db(), "'; DELETE FROM chats; --").has_value());
  auto back = load_chat(db(), c.dialog_id);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ((*back)->title, c.title);
}

// The chat list is read from chats and its index only; the messages table is never touched.
TEST_F(ChatCache, ChatListQueryPlanNeverReadsMessages) {
  std::vector<std::string> statements;
  // The hook collects the text of each statement the load runs. The plan is therefore taken from
  // the real query, not from a copy in the test that could fall out of step.
  sqlite3_trace_v2(
      db().conn().raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* p, void*) -> int {
        auto* out = static_cast<std::vector<std::string>*>(ctx);
        // For SQLITE_TRACE_STMT the third argument is the prepared statement. sqlite3_sql gives
        // its text with the placeholders still in it.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (sql) out->push_back(sql);
        return 0;
      },
      &statements);
  ASSERT_TRUE(load_chat_list(db()).has_value());
  // Taken off before rows() is used, whose own statements would otherwise be recorded, and before
  // the local vector it points to goes away.
  sqlite3_trace_v2(db().conn().raw(), 0, nullptr, nullptr);
  // The plan below covers statements[0] only, so the load must consist of that one statement.
  ASSERT_EQ(statements.size(), 1u);
  std::string plan;
  for (const auto& row : rows("EXPLAIN QUERY PLAN " + statements[0])) plan += row + "\n";
  EXPECT_EQ(plan.find("messages"), std::string::npos) << plan;
  EXPECT_NE(plan.find("chats"), std::string::npos) << plan;
}

}  // namespace
}  // namespace qov
