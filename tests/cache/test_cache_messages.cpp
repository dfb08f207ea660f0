// Cached messages, their JSON columns, the edited-flag merge and the read marks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>

#include "cache/messages.hpp"
#include "cache_fixture.hpp"

namespace qov {
namespace {

using testing_cache::CacheTest;
using testing_cache::make_message;

// Helpers to write one message and read one back through the cache's own functions. Both report a
// failure themselves, so tests need not check the result first.
class MessageCache : public CacheTest {
 protected:
  ChatMessage stored(std::string_view dialog, std::int64_t id) {
    // The limit -1 loads the whole dialog, so the message is found wherever it stands.
    auto all = load_messages(db(), dialog, -1);
    EXPECT_TRUE(all.has_value());
    if (all) {
      for (auto& m : *all) {
        if (m.id == id) return m;
      }
    }
    // ASSERT macros need a function that returns void, so this marks the failure and hands back a
    // default message.
    ADD_FAILURE() << "message " << id << " not cached";
    return {};
  }
  void put(const ChatMessage& m) {
    auto r = upsert_messages(db(), std::vector<ChatMessage>{m});
    ASSERT_TRUE(r.has_value()) << format_cache_error(r.error());
  }
};

TEST_F(MessageCache, EveryFieldAndJsonColumnRoundTrips) {
  ChatMessage m = make_message("chat3", 11, "см. [URL=https://x]ссылка[/URL]");
  m.unread = true;
  m.system = true;
  m.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  m.viewed_by_others = true;
  m.reply_to = 9;
  // One optional name is set and the other is not, so both states pass through the JSON column.
  m.forward = ForwardInfo{"5", 12, "Источник", std::nullopt};
  m.files = {FileInfo{1, "a.ogg", 4096, false, "ogg", true, 12.5},
             FileInfo{2, "b.png", 1, true, "png", false, {}}};
  m.reactions = {Reaction{"like", 2, true, {ReactionUser{1, "А", ""}, ReactionUser{2, "Б", "b.png"}}}};
  put(m);
  EXPECT_EQ(stored("chat3", 11), m);
  // The row is new and the record came in unedited, so the merge must leave the flag at 0.
  EXPECT_EQ(rows("SELECT edited FROM messages"), std::vector<std::string>{"0"});

  // A later page of the same message replaces every column, optional ones and lists included.
  ChatMessage bare = make_message("chat3", 11, m.text);
  put(bare);
  EXPECT_EQ(stored("chat3", 11), bare);
}

// The first list is in no sorted order: by code it would be "100", "fire", "like", and the counts
// run 1, 2, 1. Reading it back unchanged shows that neither the writer nor the reader sorts. The
// second list happens to be sorted and must come back just as it is.
TEST_F(MessageCache, ReactionsKeepThePortalsOrderAndOlderSortedRowsStillRead) {
  ChatMessage m = make_message("chat3", 12, "текст");
  m.reactions = {Reaction{"like", 1, false, {}}, Reaction{"fire", 2, true, {}},
                 Reaction{"100", 1, false, {}}};
  put(m);
  EXPECT_EQ(stored("chat3", 12), m);

  ChatMessage older = make_message("chat3", 13, "старое");
  older.reactions = {Reaction{"fire", 2, true, {}}, Reaction{"like", 1, false, {}}};  // as rows were kept
  put(older);
  EXPECT_EQ(stored("chat3", 13), older);
}

// A round trip passes with any form on which writer and reader agree, so this test fixes the text
// itself: the order of the keys, no spaces, 12.5 as written, and null for a missing chat_type or
// duration.
TEST_F(MessageCache, JsonColumnsAreStoredInTheirFixedForm) {
  ChatMessage m = make_message("chat3", 11);
  m.forward = ForwardInfo{"5", 12, "Источник", std::nullopt};
  m.files = {FileInfo{1, "a.ogg", 4096, false, "ogg", true, 12.5},
             FileInfo{2, "b.png", 1, true, "png", false, {}}};
  m.reactions = {Reaction{"like", 2, true, {ReactionUser{1, "А", ""}}}};
  put(m);
  // The bar after the forward object is the column separator of raw_rows, not a part of the JSON.
  EXPECT_EQ(
      rows("SELECT forward_json, files_json FROM messages"),
      std::vector<std::string>{R"({"id":"5","user_id":12,"chat_title":"Источник","chat_type":null}|)"
                               R"([{"id":1,"name":"a.ogg","size":4096,"image":false,"extension":"ogg",)"
                               R"("is_voice_note":true,"duration":12.5},{"id":2,"name":"b.png","size":1,)"
                               R"("image":true,"extension":"png","is_voice_note":false,"duration":null}])"});
  EXPECT_EQ(rows("SELECT reactions_json FROM messages"),
            std::vector<std::string>{
                R"([{"code":"like","count":2,"own":true,"users":[{"id":1,"name":"А","avatar":""}]}])"});
}

TEST_F(MessageCache, EmptyListsAndMissingForwardAreStoredAsEmptyArrayAndNull) {
  // make_message sets neither files, reactions nor a forward, so this row shows what is stored
  // when all three are missing.
  put(make_message("d", 1));
  EXPECT_EQ(rows("SELECT files_json, reactions_json, ifnull(forward_json, 'NULL') FROM messages"),
            std::vector<std::string>{"[]|[]|NULL"});
}

// A duration that JSON cannot hold must not cost the message its files.
TEST_F(MessageCache, NonFiniteOrMissingDurationIsStoredAsNullAndReadsAsNone) {
  const std::optional<double> durations[] = {std::nan(""), INFINITY, -INFINITY, std::nullopt};
  // Each case gets an id of its own, so it makes a new row and does not go through a merge with
  // the one before.
  std::int64_t id = 0;
  for (const auto& d : durations) {
    ChatMessage m = make_message("d", ++id);
    m.files = {FileInfo{3, "x", 1, false, "", false, d}};
    put(m);
    EXPECT_EQ(rows("SELECT files_json FROM messages WHERE id = " + std::to_string(id)),
              std::vector<std::string>{
                  R"([{"id":3,"name":"x","size":1,"image":false,"extension":"","is_voice_note":false,)"
                  R"("duration":null}])"})
        << id;
    auto back = stored("d", id);
    // The file has to survive with its other values; checking the duration alone would not show
    // that the list was kept.
    ASSERT_EQ(back.files.size(), 1u) << id;
    EXPECT_EQ(back.files[0].duration, std::nullopt) << id;
  }
}

// Values at the edges of their types come back unchanged instead of reading as an empty list.
TEST_F(MessageCache, ExtremeNumbersRoundTrip) {
  ChatMessage m = make_message("d", INT64_MAX);
  m.chat_id = INT64_MIN;
  m.author_id = -1;
  m.date = INT64_MIN;
  m.reply_to = INT64_MIN;
  // The two optional texts are set but empty, and must not come back as unset.
  m.forward = ForwardInfo{"", INT64_MIN, std::string(""), std::string("")};
  // UINT64_MAX does not fit a signed 64-bit integer, and 0.1 has no exact binary form. A detour
  // through a narrower type or too few digits would change either of them.
  m.files = {FileInfo{INT64_MIN, "", UINT64_MAX, true, "", true, 0.1},
             FileInfo{INT64_MAX, "n", 0, false, "e", false, 1e300}};
  m.reactions = {Reaction{"", UINT32_MAX, true, {ReactionUser{INT64_MIN, "", ""}}}};
  put(m);
  EXPECT_EQ(stored("d", INT64_MAX), m);
}

// Undecodable JSON columns read as empty or absent, all or nothing, and never fail the read.
TEST_F(MessageCache, UndecodableJsonColumnsReadAsEmpty) {
  // In each row at least one column is undecodable and the others are NULL or "[]". That is why
  // the same three checks, no forward, no files and no reactions, fit every case.
  struct Case {
    const char* name;
    const char* forward;
    const char* files;
    const char* reactions;
  } cases[] = {
      {"empty object in files", nullptr, "[{}]", "[]"},
      {"forward without user_id", R"({"id":"5"})", "[]", "[]"},
      {"one bad file of two", nullptr,
       R"([{"id":1,"name":"a","size":1,"image":false,"extension":"","is_voice_note":false},{"id":2}])", "[]"},
      {"trailing text", nullptr, "[] []", R"([{"code":"x","count":1,"own":false,"users":[]}] !)"},
      {"reaction user without avatar", nullptr, "[]",
       R"([{"code":"x","count":1,"own":false,"users":[{"id":1,"name":"a"}]}])"},
      {"not json at all", "{{{", "files", "reactions"},
      {"duplicate key", R"({"id":"5","user_id":1,"user_id":2})", "[]", "[]"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM messages");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  db().conn().raw(),
                  "INSERT INTO messages(chat_id, id, dialog_id, forward_json, files_json, reactions_json)"
                  " VALUES (1, 1, 'd', ?1, ?2, ?3)",
                  -1, &st, nullptr),
              SQLITE_OK);
    // Left unbound the column is NULL, so the case is about files or reactions alone.
    if (c.forward) sqlite3_bind_text(st, 1, c.forward, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, c.files, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, c.reactions, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    // The row itself must still be returned; only the bad columns fall back to empty.
    auto list = load_messages(db(), "d", 200);
    ASSERT_TRUE(list.has_value()) << c.name;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_FALSE(list->front().forward.has_value()) << c.name;
    EXPECT_TRUE(list->front().files.empty()) << c.name;
    EXPECT_TRUE(list->front().reactions.empty()) << c.name;
  }
}

TEST_F(MessageCache, ForwardWithMissingOptionalKeysStillReads) {
  exec(
      R"(INSERT INTO messages(chat_id, id, dialog_id, forward_json) VALUES (1, 1, 'd', '{"user_id":3,"id":"x"}'))");
  // Missing title and type keys read like null ones. The stored object also has user_id before id,
  // so the order of keys does not matter to the reader.
  EXPECT_EQ(stored("d", 1).forward, (ForwardInfo{"x", 3, std::nullopt, std::nullopt}));
}

// Each row: what was stored before (none, or edited/deleted/text), the incoming record, the flag kept.
TEST_F(MessageCache, EditedFlagMergeTable) {
  struct Stored {
    bool edited, deleted;
    const char* text;
  };
  // The rule behind the rows: a deleted record is stored without the mark. Otherwise the incoming
  // flag sets it, and so does a stored row that was not deleted and either had the mark or held
  // another text, both texts being non-empty. Stored "a" and incoming "b" gives edited; stored ""
  // and incoming "b" does not, since a message with only a file had no text to change.
  struct Case {
    const char* name;
    std::optional<Stored> before;
    bool in_edited, in_deleted;
    const char* in_text;
    bool want_edited;
  } cases[] = {
      {"new, plain", std::nullopt, false, false, "a", false},
      {"new, edited", std::nullopt, true, false, "a", true},
      {"new, deleted and edited", std::nullopt, true, true, "a", false},
      {"changed text marks edited", Stored{false, false, "a"}, false, false, "b", true},
      {"same text stays plain", Stored{false, false, "a"}, false, false, "a", false},
      {"mark stays after text returns", Stored{true, false, "b"}, false, false, "a", true},
      {"empty stored text (file only) is no edit", Stored{false, false, ""}, false, false, "b", false},
      {"empty stored text, incoming edited", Stored{false, false, ""}, true, false, "b", true},
      {"empty incoming text is no edit", Stored{false, false, "a"}, false, false, "", false},
      {"incoming edited wins", Stored{false, false, "a"}, true, false, "a", true},
      {"deletion clears the mark", Stored{true, false, "a"}, true, true, "", false},
      {"undeleted takes the incoming flag", Stored{false, true, "x"}, false, false, "other", false},
      {"undeleted edited", Stored{true, true, "x"}, true, false, "other", true},
  };
  for (const auto& c : cases) {
    // The cases share the id 5, so a row left by the previous case would take part in the merge.
    exec("DELETE FROM messages");
    if (c.before) {
      // Written directly, because put would already merge the flags: a new record that is both
      // deleted and edited is kept without the mark. The texts are pasted into the SQL, so those
      // in the table must not contain a quote.
      exec("INSERT INTO messages(chat_id, id, dialog_id, text, edited, deleted) VALUES (1, 5, 'd', '" +
           std::string(c.before->text) + "', " + std::to_string(c.before->edited) + ", " +
           std::to_string(c.before->deleted) + ")");
    }
    ChatMessage m = make_message("d", 5, c.in_text);
    m.edited = c.in_edited;
    m.deleted = c.in_deleted;
    put(m);
    auto back = stored("d", 5);
    EXPECT_EQ(back.edited, c.want_edited) << c.name;
    // The merge concerns the edited flag alone; deletion and text come from the incoming record.
    EXPECT_EQ(back.deleted, c.in_deleted) << c.name;
    EXPECT_EQ(back.text, c.in_text) << c.name;
  }
}

TEST_F(MessageCache, SequenceOfPagesKeepsTheEditedMark) {
  put(make_message("d", 1, "first"));
  EXPECT_FALSE(stored("d", 1).edited);
  put(make_message("d", 1, "second"));
  EXPECT_TRUE(stored("d", 1).edited);
  // The text is back to what it was at first, but each write is compared with the stored row, not
  // with the first version. That row says "second" and already has the mark, so the mark stays.
  put(make_message("d", 1, "first"));
  EXPECT_TRUE(stored("d", 1).edited);
}

TEST_F(MessageCache, NewestWindowIsTheHighestIdsInAscendingOrder) {
  std::vector<ChatMessage> page;
  // The ids are 3, 6 and so on up to 1500, inserted from the highest down, so the order of
  // insertion cannot pass for the order of ids.
  for (int i = 500; i >= 1; --i) page.push_back(make_message("big", i * 3));  // ids out of order
  // The highest id of all belongs to another dialog and must not enter the window.
  page.push_back(make_message("other", 100000));
  ASSERT_TRUE(upsert_messages(db(), page).has_value());
  auto window = load_messages(db(), "big", 200);
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(window->size(), 200u);
  // The newest 200 of 500 are i = 301 to 500, so the window runs from 903 to 1500. Reading the
  // oldest 200 would give 3 to 600.
  EXPECT_EQ(window->front().id, 301 * 3);
  EXPECT_EQ(window->back().id, 500 * 3);
  EXPECT_TRUE(std::is_sorted(window->begin(), window->end(), [](auto& a, auto& b) { return a.id < b.id; }));

  ASSERT_TRUE(
      upsert_messages(db(), std::vector<ChatMessage>{make_message("small", 1), make_message("small", 2),
                                                     make_message("small", 3)})
          .has_value());
  // A dialog shorter than the limit gives all it has, and an unknown one gives an empty list, not
  // an error.
  EXPECT_EQ(load_messages(db(), "small", 200)->size(), 3u);
  EXPECT_EQ(load_messages(db(), "big", -1)->size(), 500u);
  EXPECT_TRUE(load_messages(db(), "none", 200)->empty());
}

TEST_F(MessageCache, WindowQueryUsesTheDialogKeyInsteadOfAScan) {
  // The plan is that of the statement written here, so the test shows what the table's keys allow
  // for a query of this shape.
  auto plan = rows(
      "EXPLAIN QUERY PLAN SELECT chat_id, id FROM messages WHERE dialog_id = 'd' ORDER BY id DESC LIMIT 200");
  std::string text;
  for (const auto& r : plan) text += r + "\n";
  // SEARCH means that SQLite goes to the rows through a key, where a SCAN would walk the whole
  // table. A temporary B-tree would mean a separate sort, so its absence shows that the key
  // already delivers the ids in order.
  EXPECT_NE(text.find("SEARCH messages"), std::string::npos) << text;
  EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
}

TEST_F(MessageCache, FailedMessageInAPageRollsBackTheWholePage) {
  put(make_message("d", 1, "kept"));
  exec(
      "CREATE TRIGGER no_3 BEFORE INSERT ON messages WHEN NEW.id = 3 BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END");
  // Message 1 is changed and message 2 added before 3 is refused. Both writes must be undone,
  // which leaves one row with the text "kept".
  auto r = upsert_messages(db(), std::vector<ChatMessage>{make_message("d", 1, "changed"),
                                                          make_message("d", 2), make_message("d", 3)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rows("SELECT id, text FROM messages"), std::vector<std::string>{"1|kept"});
  EXPECT_FALSE(db().conn().in_transaction());
}

TEST_F(MessageCache, DeleteMaxAndMarkEdited) {
  ASSERT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{make_message("a", 1), make_message("a", 7),
                                                             make_message("b", 7)})
                  .has_value());
  EXPECT_EQ(*max_message_id(db(), "a"), std::optional<std::int64_t>(7));
  EXPECT_EQ(*max_message_id(db(), "none"), std::nullopt);
  // Ids that are not in the dialog are no error.
  EXPECT_TRUE(delete_messages(db(), "a", std::vector<std::int64_t>{99, 100}).has_value());
  // Dialog b has a message 7 as well. It must stay, and the count of 1 from mark_message_edited
  // below shows that it does.
  EXPECT_TRUE(delete_messages(db(), "a", std::vector<std::int64_t>{7}).has_value());
  EXPECT_EQ(*max_message_id(db(), "a"), std::optional<std::int64_t>(1));
  EXPECT_EQ(*mark_message_edited(db(), 7), 1);
  ASSERT_TRUE(upsert_messages(db(), std::vector<ChatMessage>{make_message("a", 7)}).has_value());
  // The mark goes by message id across dialogs and returns the number of matching rows. b's row
  // was marked before and is counted again, so the result is 2, not 1.
  EXPECT_EQ(*mark_message_edited(db(), 7), 2);
  EXPECT_EQ(rows("SELECT dialog_id, edited FROM messages WHERE id = 7 ORDER BY dialog_id"),
            (std::vector<std::string>{"a|1", "b|1"}));
  EXPECT_EQ(*mark_message_edited(db(), 12345), 0);
}

// The readers come back by their last number, highest first: 30, 20, 10. Each call replaces the
// dialog's whole list, an empty one clears it, and the row of dialog b is untouched through all
// three calls.
TEST_F(MessageCache, ReadersReplaceClearsOnlyThatDialog) {
  ASSERT_TRUE(replace_readers(db(), "a", std::vector<ReaderEntry>{{1, "А", 10}, {2, "Б", 30}, {3, "В", 20}})
                  .has_value());
  ASSERT_TRUE(replace_readers(db(), "b", std::vector<ReaderEntry>{{1, "А", 5}}).has_value());
  EXPECT_EQ(*load_readers(db(), "a"), (std::vector<ReaderEntry>{{2, "Б", 30}, {3, "В", 20}, {1, "А", 10}}));
  ASSERT_TRUE(replace_readers(db(), "a", std::vector<ReaderEntry>{{4, "Г", 40}}).has_value());
  EXPECT_EQ(*load_readers(db(), "a"), (std::vector<ReaderEntry>{{4, "Г", 40}}));
  ASSERT_TRUE(replace_readers(db(), "a", std::vector<ReaderEntry>{}).has_value());
  EXPECT_TRUE(load_readers(db(), "a")->empty());
  EXPECT_EQ(*load_readers(db(), "b"), (std::vector<ReaderEntry>{{1, "А", 5}}));
}

// The portal listing a user twice must not make every later readers refresh fail.
TEST_F(MessageCache, ReadersDuplicateUserDoesNotBlockRefresh) {
  // User 9 is not in the new list, so its absence at the end shows that the old readers were
  // cleared.
  ASSERT_TRUE(replace_readers(db(), "a", std::vector<ReaderEntry>{{9, "old", 1}}).has_value());
  // User 1 comes with 10, 30 and 20. The entry with the highest number wins and brings its own
  // name, А2, although it is neither the first nor the last of the three.
  auto r = replace_readers(db(), "a",
                           std::vector<ReaderEntry>{{1, "А", 10}, {2, "Б", 7}, {1, "А2", 30}, {1, "А3", 20}});
  ASSERT_TRUE(r.has_value()) << format_cache_error(r.error());
  EXPECT_EQ(*load_readers(db(), "a"), (std::vector<ReaderEntry>{{1, "А2", 30}, {2, "Б", 7}}));
}

TEST_F(MessageCache, WrongTypeInARequiredColumnFailsTheWindow) {
  // A blob in author_name is not treated like a bad JSON column: instead of reading as empty it
  // fails the whole window.
  exec("INSERT INTO messages(chat_id, id, dialog_id, author_name) VALUES (1, 1, 'd', x'01')");
  auto list = load_messages(db(), "d", 200);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().kind, CacheError::Kind::Sqlite);
}

}  // namespace
}  // namespace qov
