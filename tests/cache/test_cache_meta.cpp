// Meta keys and the start-up snapshot.
#include <gtest/gtest.h>

#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "cache/snapshot.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::CacheTest;
using testing_cache::make_chat;
using testing_cache::make_message;

using MetaCache = CacheTest;

// The assertions run as one sequence on a single key, each relying on the state the previous one
// left: absent, stored, overwritten, deleted. Dereferencing the result of meta_get separates two
// outcomes, because a missing key is a successful read holding nullopt, not an error.
TEST_F(MetaCache, SetReplacesGetMissesDeleteTolerates) {
  EXPECT_EQ(*meta_get(db(), "k"), std::nullopt);
  ASSERT_TRUE(meta_set(db(), "k", "1").has_value());
  ASSERT_TRUE(meta_set(db(), "k", "2").has_value());
  EXPECT_EQ(*meta_get(db(), "k"), std::optional<std::string>("2"));
  // Counts the whole table, so a second set that added a row instead of replacing the first would
  // give 2. Nothing else may write to meta before this point.
  EXPECT_EQ(rows("SELECT count(*) FROM meta"), std::vector<std::string>{"1"});
  ASSERT_TRUE(meta_delete(db(), "k").has_value());
  // The row is already gone here; deleting an absent key has to succeed as well.
  ASSERT_TRUE(meta_delete(db(), "k").has_value());
  EXPECT_EQ(*meta_get(db(), "k"), std::nullopt);
  // Clearing with no dialog stored must succeed. Further down, nullopt after "chat1" removes the
  // key itself, so meta_get reports it as absent.
  ASSERT_TRUE(set_open_dialog(db(), std::nullopt).has_value());
  ASSERT_TRUE(set_open_dialog(db(), std::string("chat1")).has_value());
  EXPECT_EQ(*meta_get(db(), "open_dialog"), std::optional<std::string>("chat1"));
  ASSERT_TRUE(set_open_dialog(db(), std::nullopt).has_value());
  EXPECT_EQ(*meta_get(db(), "open_dialog"), std::nullopt);
  // The folder id and the flag are joined by colons, with the flag written as 1 or 0, so the two
  // states of one folder have separate keys.
  EXPECT_EQ(folder_page_meta_key("7", true), "folder_page:7:1");
  EXPECT_EQ(folder_page_meta_key("7", false), "folder_page:7:0");
}

TEST_F(MetaCache, LastChatSyncReadsOnlyStrictDecimal) {
  struct Case {
    const char* stored;
    std::optional<std::int64_t> read;
  } cases[] = {
      {"+42", 42},
      {"-5", -5},
      {"1700000000000", 1'700'000'000'000},
      {" 42", std::nullopt},
      {"42abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"4 2", std::nullopt},
  };
  // Each case overwrites the same key. The whole text has to be an optional sign followed by
  // digits and must fit in 64 bits: 9223372036854775808 is one above the maximum and gives
  // nullopt, while the same digits with a minus are exactly INT64_MIN and load. Text that does not
  // parse reads as "no value"; the load itself still succeeds.
  for (const auto& c : cases) {
    ASSERT_TRUE(meta_set(db(), kMetaLastChatSyncAt, c.stored).has_value());
    EXPECT_EQ(*load_last_chat_sync(db()), c.read) << "'" << c.stored << "'";
  }
  // A missing key and an unparsable one look the same to the caller.
  ASSERT_TRUE(meta_delete(db(), kMetaLastChatSyncAt).has_value());
  EXPECT_EQ(*load_last_chat_sync(db()), std::nullopt);
  // Saving writes plain decimal text, so the stored form is one that the strict reader accepts.
  ASSERT_TRUE(save_last_chat_sync(db(), -5).has_value());
  EXPECT_EQ(*meta_get(db(), kMetaLastChatSyncAt), std::optional<std::string>("-5"));
  ASSERT_TRUE(save_last_chat_sync(db(), 1'700'000'000'000).has_value());
  EXPECT_EQ(*meta_get(db(), kMetaLastChatSyncAt), std::optional<std::string>("1700000000000"));
}

using SnapshotCache = CacheTest;

TEST_F(SnapshotCache, FreshCacheGivesAnEmptySnapshot) {
  // Id 5 has no row in users, so own_user stays empty and the result can equal a
  // default-constructed snapshot.
  auto snap = load_startup_snapshot(db(), 5);
  ASSERT_TRUE(snap.has_value());
  EXPECT_EQ(*snap, StartupSnapshot{});
}

TEST_F(SnapshotCache, FillsEveryFieldFromTheOpenDialog) {
  ASSERT_TRUE(save_chats(db(), std::vector<Chat>{make_chat("a", 1), make_chat("b", 2)}).has_value());
  std::vector<ChatMessage> page;
  // The open dialog gets 250 messages but the snapshot holds 200 of them, the newest in ascending
  // order: 250 - 200 + 1 = 51 is the first id and 250 the last.
  for (int i = 1; i <= 250; ++i) page.push_back(make_message("a", i));
  // This id is higher than those in "a", so it would show up at the back if the message read were
  // not limited to the open dialog.
  page.push_back(make_message("b", 1000));
  ASSERT_TRUE(upsert_messages(db(), page).has_value());
  ASSERT_TRUE(
      replace_readers(db(), "a", std::vector<ReaderEntry>{{5, "Я", 250}, {6, "Он", 240}}).has_value());
  // User 6 is passed before user 5, yet 5 is expected first in the snapshot, so the order does not
  // come from the order of saving.
  ASSERT_TRUE(
      upsert_users(db(), std::vector<User>{{6, "Он", "", "", "", ""}, {5, "Я", "", "", "", ""}}).has_value());
  ASSERT_TRUE(set_open_dialog(db(), std::string("a")).has_value());

  auto snap = load_startup_snapshot(db(), 5);
  ASSERT_TRUE(snap.has_value()) << format_cache_error(snap.error());
  ASSERT_EQ(snap->chats.size(), 2u);
  EXPECT_EQ(snap->chats[0].dialog_id, "b");
  ASSERT_EQ(snap->messages.size(), 200u);
  EXPECT_EQ(snap->messages.front().id, 51);
  EXPECT_EQ(snap->messages.back().id, 250);
  EXPECT_EQ(snap->readers, (std::vector<ReaderEntry>{{5, "Я", 250}, {6, "Он", 240}}));
  ASSERT_EQ(snap->users.size(), 2u);
  EXPECT_EQ(snap->users[0].id, 5);
  EXPECT_EQ(snap->own_user, (std::optional<User>(User{5, "Я", "", "", "", ""})));
  EXPECT_EQ(snap->open_dialog, std::optional<std::string>("a"));

  // own_user needs both an id and a stored row for it. Lacking either leaves it empty without
  // failing the load, and the other fields are filled as before.
  auto no_id = load_startup_snapshot(db(), std::nullopt);
  ASSERT_TRUE(no_id.has_value());
  EXPECT_FALSE(no_id->own_user.has_value());
  auto unknown = load_startup_snapshot(db(), 99);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->own_user.has_value());
  EXPECT_EQ(unknown->messages.size(), 200u);
}

TEST_F(SnapshotCache, EmptyOrUncachedOpenDialog) {
  ASSERT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{make_message("", 1)}).has_value());
  ASSERT_TRUE(meta_set(db(), kMetaOpenDialog, "").has_value());
  auto empty = load_startup_snapshot(db(), std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->open_dialog.has_value());
  EXPECT_TRUE(empty->messages.empty());

  // A dialog id with no cached rows is still reported as open; only its messages and readers come
  // back empty.
  ASSERT_TRUE(set_open_dialog(db(), std::string("gone")).has_value());
  auto gone = load_startup_snapshot(db(), std::nullopt);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->open_dialog, std::optional<std::string>("gone"));
  EXPECT_TRUE(gone->messages.empty());
  EXPECT_TRUE(gone->readers.empty());
}

// The first failing read decides the error; nothing partial comes back.
TEST_F(SnapshotCache, FirstFailingReadIsTheError) {
  ASSERT_TRUE(set_open_dialog(db(), std::string("a")).has_value());
  // SQLite keeps a blob as a blob even in a TEXT column, so x'01' passes NOT NULL but cannot be
  // read as text. One such column is planted per table, and the column name in the error's cause
  // tells which read failed. The message sits in dialog 'a' because only the open dialog's
  // messages are read.
  exec("INSERT INTO messages(chat_id, id, dialog_id, author_name) VALUES (1, 1, 'a', x'01')");
  exec("INSERT INTO chats(dialog_id, chat_id, kind) VALUES ('a', 1, x'02')");
  exec("INSERT INTO users(id, name) VALUES (5, x'03')");

  // All three tables are damaged, yet the error names the user column: the own user is read before
  // the chats. Passing nullopt below skips that read and lets the chat error surface.
  auto own_first = load_startup_snapshot(db(), 5);
  ASSERT_FALSE(own_first.has_value());
  EXPECT_NE(own_first.error().cause.find("(name)"), std::string::npos) << own_first.error().cause;

  auto chats_next = load_startup_snapshot(db(), std::nullopt);
  ASSERT_FALSE(chats_next.has_value());
  EXPECT_NE(chats_next.error().cause.find("(kind)"), std::string::npos) << chats_next.error().cause;

  // Removing the rows of the failing table uncovers the next read in the order, here the messages.
  exec("DELETE FROM chats");
  auto messages_next = load_startup_snapshot(db(), std::nullopt);
  ASSERT_FALSE(messages_next.has_value());
  EXPECT_NE(messages_next.error().cause.find("(author_name)"), std::string::npos)
      << messages_next.error().cause;

  // Only users is still damaged. No own id is passed, so this "(name)" comes from reading the user
  // list, which runs after chats and messages.
  exec("DELETE FROM messages");
  auto users_last = load_startup_snapshot(db(), std::nullopt);
  ASSERT_FALSE(users_last.has_value());
  EXPECT_NE(users_last.error().cause.find("(name)"), std::string::npos) << users_last.error().cause;
}

}  // namespace
}  // namespace qov
