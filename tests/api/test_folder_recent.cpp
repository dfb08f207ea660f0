/*
 * Feeds small JSON replies to parse_recent_list and checks the FolderPage that comes back. Each
 * entry of recentItems that has a usable dialog id becomes one chat. Its gaps are filled from the
 * matching objects in chats, users and messages, then from the unread counters, and then from the
 * chat cached under the same dialog id. The paging flag and the item dates decide has_more and the
 * cursor. Replies are written inline, so a test shows both the input and the rule it pins down.
 */
#include <gtest/gtest.h>

#include "api/folder_recent.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// The values differ from those the replies supply, so an assertion can tell a cached value from a
// parsed one. The chat id 500, for example, shows up in a fallback title only when it came from
// the cache.
Chat cached_chat(std::string dialog_id) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  c.chat_id = 500;
  c.kind = "cachedkind";
  c.title = "Кэш";
  c.avatar = "cached.png";
  c.color = "#cccccc";
  c.unread = 9;
  c.last_message = MessagePreview{1, "старое", 2, "Б", 3, false};
  c.date_last_activity = 1234;
  c.muted = true;
  c.marked_id = 11;
  c.last_read_message_id = 12;
  c.presence = UserPresence{15, 1, std::nullopt};
  return c;
}

// The arguments here are in a different order from parse_recent_list, which takes the own id first
// and the cache last. Tests that assemble the reply at run time call parse_recent_list directly.
FolderPage parse(const char* reply, std::vector<Chat> cached = {}, Counters counters = {},
                 std::int64_t own = 1) {
  return parse_recent_list(j(reply), own, counters, cached);
}

// Of the seven entries, the number, the one with only an id and the one with an empty dialog id
// give no chat, and chat1 appears once, leaving three in reply order.
TEST(FolderRecentList, ItemsNeedADialogIdAndTheFirstOfADialogWins) {
  auto page =
      parse(R"({"recentItems":[{"dialogId":"chat1","pinned":true},{"dialog_id":"chat1"},{"id":"chat2"},7,
      {"dialogId":"15"},{"dialogId":"3"},{"dialogId":""}],
      "chats":[{"dialogId":"chat1","name":"A"},{"dialogId":"chat1","name":"B"},{"id":3,"name":"C"},
               {"dialogId":"","name":"D"}]})");
  ASSERT_EQ(page.chats.size(), 3u);
  EXPECT_EQ(page.chats[0].dialog_id, "chat1");
  EXPECT_TRUE(page.chats[0].pinned);
  // The chats section works the other way round from the items: the later object with the same
  // dialog id wins, so the title is "B" and not "A".
  EXPECT_EQ(page.chats[0].title, "B");
  EXPECT_EQ(page.chats[1].dialog_id, "15");
  EXPECT_EQ(page.chats[2].dialog_id, "3");
  EXPECT_EQ(page.chats[2].title, "Чат 0");  // the chat object without a dialog id is not taken
}

// Messages belong to a chat through chatId, here 12. An integer messageId on the item picks that
// message; a text "90" or the unknown 555 falls back to the highest message id, 100.
TEST(FolderRecentList, PreviewByMessageIdElseNewestOfTheChat) {
  const char* sections = R"("chats":[{"dialogId":"chat12","id":12}],
      "messages":[{"id":100,"chatId":12,"text":"new"},{"id":90,"chatId":12,"text":"old"}])";
  auto preview_text = [&](const char* item) {
    std::string reply = std::string(R"({"recentItems":[)") + item + "]," + sections + "}";
    auto page = parse_recent_list(j(reply.c_str()), 1, {}, {});
    return page.chats.at(0).last_message.value().text;
  };
  EXPECT_EQ(preview_text(R"({"dialogId":"chat12"})"), "new");
  EXPECT_EQ(preview_text(R"({"dialogId":"chat12","messageId":90})"), "old");
  EXPECT_EQ(preview_text(R"({"dialogId":"chat12","messageId":"90"})"), "new");
  EXPECT_EQ(preview_text(R"({"dialogId":"chat12","messageId":555})"), "new");

  // Newest means the highest id, not the position in the reply. On equal ids the earlier message
  // stays, so "new" beats "tie".
  auto reversed = parse(R"({"recentItems":[{"dialogId":"chat12"}],"chats":[{"dialogId":"chat12","id":12}],
      "messages":[{"id":90,"chatId":12,"text":"old"},{"id":100,"chatId":12,"text":"new"},{"id":100,"chatId":12,"text":"tie"}]})");
  EXPECT_EQ(reversed.chats[0].last_message->text, "new");
}

TEST(FolderRecentList, WithoutAMessageTheCachedPreviewStays) {
  auto page = parse(R"({"recentItems":[{"dialogId":"chat1"},{"dialogId":"chat2"}]})", {cached_chat("chat1")});
  EXPECT_EQ(page.chats[0].last_message, cached_chat("chat1").last_message);
  EXPECT_FALSE(page.chats[1].last_message);
}

// The 100 stored in the chat map under 0 is a decoy: it would surface as the unread count if a
// personal dialog were looked up there instead of in the dialog map under 15. The message is found
// through the chat object's id 77.
TEST(FolderRecentList, PersonalDialogTakesTheUserAndTheDialogCounter) {
  Counters counters;
  counters.dialog[15] = 4;
  counters.chat[0] = 100;
  auto page = parse(R"({"recentItems":[{"dialogId":"15","type":"user"}],"chats":[{"dialogId":"15","id":77}],
      "users":[{"id":15,"name":"Анна","avatar":"a.png","color":"#010101"}],
      "messages":[{"id":5,"chatId":77,"authorId":15,"text":"привет","params":{"FILE_ID":[1]}}]})",
                    {}, counters);
  const Chat& c = page.chats.at(0);
  EXPECT_EQ(c.title, "Анна");
  EXPECT_EQ(c.avatar, "a.png");
  EXPECT_EQ(c.color, "#010101");
  EXPECT_EQ(c.unread, 4u);
  EXPECT_EQ(c.kind, "user");
  EXPECT_EQ(c.chat_id, 77);
  ASSERT_TRUE(c.last_message);
  EXPECT_EQ(c.last_message->author_name, "");
  EXPECT_TRUE(c.last_message->has_file);
}

// The type tasksTask sends chat8 to tasks_task[8], giving 2 although chat[8] holds 5. chat9 has no
// type and uses the chat map under its chatId 8. The negative dialog counter -3 is clamped to 0.
TEST(FolderRecentList, CounterMapChoice) {
  Counters counters;
  counters.tasks_task[8] = 2;
  counters.chat[8] = 5;
  counters.chat[0] = 6;
  counters.dialog[15] = -3;
  auto page = parse(
      R"({"recentItems":[{"dialogId":"chat8"},{"dialogId":"chat9"},{"dialogId":"15"},{"dialogId":"chat0"},
      {"dialogId":"chatX"}],
      "chats":[{"dialogId":"chat8","id":8,"type":"tasksTask"},{"dialogId":"chat9","chatId":8},{"dialogId":"15","type":"private"}]})",
      {cached_chat("chatX")}, counters);
  EXPECT_EQ(page.chats[0].unread, 2u);
  EXPECT_EQ(page.chats[1].unread, 5u);
  EXPECT_EQ(page.chats[2].unread, 0u);
  EXPECT_EQ(page.chats[3].unread, 6u);
  EXPECT_EQ(page.chats[4].unread, 6u);  // no chat value: the chat map under 0

  // With no counter entry at all, the cached unread count 9 is used, and 0 when the dialog is not
  // cached either.
  Counters empty;
  auto fallback =
      parse(R"({"recentItems":[{"dialogId":"chatX"},{"dialogId":"chatY"}]})", {cached_chat("chatX")}, empty);
  EXPECT_EQ(fallback.chats[0].unread, 9u);
  EXPECT_EQ(fallback.chats[1].unread, 0u);
}

// The cached chat is muted, so a false result proves that the reply's array decided. Own id 42
// matches only as an integer: "42" and 42.0 do not. A missing list, or an object in its place,
// leaves the cached value.
TEST(FolderRecentList, MuteListMatchesOnlyIntegerOwnIdOtherwiseCacheDecides) {
  auto muted = [&](const char* chat) {
    std::string reply = std::string(R"({"recentItems":[{"dialogId":"chat1"}],"chats":[)") + chat + "]}";
    return parse_recent_list(j(reply.c_str()), 42, {}, {cached_chat("chat1")}).chats.at(0).muted;
  };
  EXPECT_TRUE(muted(R"({"dialogId":"chat1","muteList":[1,42]})"));
  EXPECT_FALSE(muted(R"({"dialogId":"chat1","muteList":["42"]})"));
  EXPECT_FALSE(muted(R"({"dialogId":"chat1","muteList":[42.0]})"));
  EXPECT_FALSE(muted(R"({"dialogId":"chat1","muteList":[]})"));
  EXPECT_TRUE(muted(R"({"dialogId":"chat1"})"));
  EXPECT_TRUE(muted(R"({"dialogId":"chat1","muteList":{"42":true}})"));
}

// The cache holds the same dialog twice, which must not disturb the result. The item gives neither
// pinned nor unread_marked, so both are expected to be false.
TEST(FolderRecentList, CachedValuesFillTheGaps) {
  auto page =
      parse(R"({"recentItems":[{"dialogId":"chat1"}]})", {cached_chat("chat1"), cached_chat("chat1")});
  const Chat& c = page.chats.at(0);
  Chat expected = cached_chat("chat1");
  expected.pinned = false;
  expected.unread_marked = false;
  EXPECT_EQ(c, expected);

  // An empty cached kind is kept as it is, while a blank cached title is passed over for the
  // template with the cached chat id 500. The default kind "chat" applies when nothing is cached.
  Chat empty_kind = cached_chat("chat1");
  empty_kind.kind = "";
  empty_kind.title = " ";
  auto p2 = parse(R"({"recentItems":[{"dialogId":"chat1"}]})", {empty_kind});
  EXPECT_EQ(p2.chats[0].kind, "");
  EXPECT_EQ(p2.chats[0].title, "Чат 500");
  EXPECT_EQ(parse(R"({"recentItems":[{"dialogId":"chat1"}]})").chats[0].kind, "chat");
}

// A date text on the item shuts out the cache even if it cannot be parsed: "later" gives 0, not
// 1234. Parsed dates are milliseconds since the epoch.
TEST(FolderRecentList, ActivityDateFromTheItemNotTheCacheWhenATextIsGiven) {
  auto page = parse(R"({"recentItems":[{"dialogId":"a","dateLastActivity":"later"},{"dialogId":"b"},
      {"dialogId":"c","date_update":"2024-06-15T12:00:00Z"}]})",
                    {cached_chat("a"), cached_chat("b"), cached_chat("c")});
  EXPECT_EQ(page.chats[0].date_last_activity, 0);
  EXPECT_EQ(page.chats[1].date_last_activity, 1234);
  EXPECT_EQ(page.chats[2].date_last_activity, 1718452800000);
}

// The cursor is the date text exactly as sent, so the "+00:00" ending must survive. A is older
// than C but is pinned and therefore skipped.
TEST(FolderRecentList, CursorIsTheOldestUnpinnedDateText) {
  const char* items = R"([{"dialogId":"A","pinned":true,"dateLastActivity":"2020-01-01T00:00:00Z"},
      {"dialogId":"B","dateLastActivity":"2024-06-02T00:00:00Z"},
      {"dialogId":"C","dateLastActivity":"2024-06-01T00:00:00+00:00"}])";
  // The flag text carries its own trailing comma, so an empty string gives a reply without any
  // paging flag.
  auto with = [&](const char* flag, const char* list) {
    std::string reply = std::string("{") + flag + R"("recentItems":)" + list + "}";
    return parse_recent_list(j(reply.c_str()), 1, {}, {});
  };
  auto page = with(R"("hasNextPage":true,)", items);
  EXPECT_TRUE(page.has_more);
  EXPECT_EQ(page.cursor, "2024-06-01T00:00:00+00:00");
  EXPECT_EQ(with(R"("has_next_page":"Y",)", items).cursor, "2024-06-01T00:00:00+00:00");
  EXPECT_FALSE(with(R"("hasNextPage":false,)", items).cursor);
  EXPECT_FALSE(with("", items).cursor);

  // When every item is pinned, the pinned dates are used after all. C's "Y" counts as pinned too;
  // otherwise its 2024-06-01 would be the cursor.
  auto all_pinned = with(R"("hasNextPage":true,)",
                         R"([{"dialogId":"A","pinned":true,"dateLastActivity":"2020-01-01T00:00:00Z"},
      {"dialogId":"B","pinned":true,"dateLastActivity":"2024-06-02T00:00:00Z"},
      {"dialogId":"C","pinned":"Y","dateLastActivity":"2024-06-01T00:00:00+00:00"}])");
  EXPECT_EQ(all_pinned.cursor, "2020-01-01T00:00:00Z");

  // A date that cannot be parsed ranks as older than 2000-01-01, and the first of two such texts
  // wins, so "soon" is chosen over "never".
  auto unparsable_wins =
      with(R"("hasNextPage":true,)", R"([{"dialogId":"B","dateLastActivity":"2024-06-02T00:00:00Z"},
      {"dialogId":"C","date_update":"2000-01-01T00:00:00Z"},{"dialogId":"D","dateUpdate":"soon"},{"dialogId":"E","dateUpdate":"never"}])");
  EXPECT_EQ(unparsable_wins.cursor, "soon");

  // An item without a dialog id yields no chat, yet its date still takes part in choosing the
  // cursor.
  auto skipped_items_count =
      with(R"("hasNextPage":true,)", R"([{"dialogId":"B","dateLastActivity":"2024-06-02T00:00:00Z"},
      {"dateLastActivity":"2024-01-01T00:00:00Z"}])");
  EXPECT_EQ(skipped_items_count.chats.size(), 1u);
  EXPECT_EQ(skipped_items_count.cursor, "2024-01-01T00:00:00Z");

  EXPECT_FALSE(with(R"("hasNextPage":true,)", R"([{"dialogId":"B"}])").cursor);
}

// A recentItems object is not walked for its values. The paging flag is read regardless, so
// has_more can be true with no chats and no cursor.
TEST(FolderRecentList, NonObjectReplyAndNonArraySections) {
  EXPECT_EQ(parse("[1]"), FolderPage{});
  auto page = parse(
      R"({"recentItems":{"a":{"dialogId":"x"}},"chats":5,"messages":null,"users":7,"hasNextPage":true})");
  EXPECT_TRUE(page.chats.empty());
  EXPECT_TRUE(page.has_more);
  EXPECT_FALSE(page.cursor);
}

// A blank name falls to the template, which takes 3 from the item's chatId because the chat object
// has no id. An empty avatar falls to the cached one, while chat2's own colour beats the cached
// colour.
TEST(FolderRecentList, TitleAvatarAndColourChains) {
  auto page =
      parse(R"({"recentItems":[{"dialogId":"chat1","chatId":3},{"dialogId":"chat2"},{"dialogId":"chat3"}],
      "chats":[{"dialogId":"chat1","name":"  ","avatar":{"src":"s.png"},"color":""},
               {"dialogId":"chat2","name":"Имя","avatar":"","color":"#222222"}]})",
            {cached_chat("chat2")});
  EXPECT_EQ(page.chats[0].title, "Чат 3");
  EXPECT_EQ(page.chats[0].avatar, "s.png");
  EXPECT_EQ(page.chats[0].color, "");
  EXPECT_EQ(page.chats[1].title, "Имя");
  EXPECT_EQ(page.chats[1].avatar, "cached.png");
  EXPECT_EQ(page.chats[1].color, "#222222");
  EXPECT_EQ(page.chats[2].title, "Чат 0");
}

// An empty FILE_ID list means no file, but the scalar 0 counts as one. For attach, null does not
// count and an empty array does; a sticker is no file marker.
TEST(FolderRecentList, PreviewFieldsAndFileMarkers) {
  struct Case {
    const char* message;
    bool has_file;
  } cases[] = {
      {R"({"id":1,"chatId":3,"params":{"FILE_ID":[]}})", false},
      {R"({"id":1,"chatId":3,"params":{"FILE_ID":null},"file":false})", true},
      {R"({"id":1,"chatId":3,"params":{"FILE_ID":0}})", true},
      {R"({"id":1,"chatId":3,"attach":null})", false},
      {R"({"id":1,"chatId":3,"attach":[]})", true},
      {R"({"id":1,"chatId":3,"file":null,"sticker":{}})", false},
  };
  for (const auto& c : cases) {
    std::string reply = std::string(R"({"recentItems":[{"dialogId":"chat3","chatId":3}],)") +
                        R"("chats":[{"dialogId":"chat3","id":3}],"messages":[)" + c.message + "]}";
    auto page = parse_recent_list(j(reply.c_str()), 1, {}, {});
    EXPECT_EQ(page.chats.at(0).last_message.value().has_file, c.has_file) << c.message;
  }
  // Ids sent as text are read as numbers, and users may be an object keyed by id. 15:00 at +03:00
  // is 12:00 UTC, hence 1718452800000.
  auto page = parse(R"({"recentItems":[{"dialogId":"chat3"}],"chats":[{"dialogId":"chat3","id":3}],
      "users":{"7":{"id":7,"name":"Иван"}},
      "messages":[{"id":"5","chatId":3,"author_id":"7","text":"т","date":"2024-06-15T15:00:00+03:00"}]})");
  EXPECT_EQ(page.chats[0].last_message, (MessagePreview{5, "т", 7, "Иван", 1718452800000, false}));
}

}  // namespace
}  // namespace qov
