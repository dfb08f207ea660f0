/*
 * Checks the functions that turn parsed JSON replies into result structs, mostly by feeding
 * literal replies and comparing fields. Simple readers are driven by tables in which each row
 * changes one detail, such as a number sent as text, a null or a wrong container, and the reply
 * text is printed when a row fails. RecentListing differs because it carries state: add_page takes
 * pages one after another and returns whether to ask for more, offset gives the next start, and
 * take hands over the merged list at the end. Malformed shapes are expected to give empty or
 * default results, or an error text for chat creation.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/method_replies.hpp"

namespace qov {
namespace {

Json j(const std::string& text) {
  return Json::parse(text);
}

std::vector<std::int64_t> ids_of(const std::vector<ChatMessage>& messages) {
  std::vector<std::int64_t> ids;
  for (const auto& m : messages) ids.push_back(m.id);
  return ids;
}

// The id counts only as a whole number that fits int64; otherwise the reader falls back to uuidMap
// under the template id passed in, here "tpl-1". So "5" and 5.5 give way to 78 and 79, while
// 9223372036854775808 is one above the int64 maximum and the text "81" in uuidMap is no number
// either, which leaves no id. Only a non-empty failureMap object is a failure: {} and [1] are
// ignored.
TEST(SendReply, FailureMapWinsOverIdAndIdMustBeAnInt64Number) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> id;
    bool failed;
  } cases[] = {
      {R"({"id":0})", 0, false},
      {R"({"id":5,"failureMap":{"12":"NO_ACCESS"}})", std::nullopt, true},
      {R"({"failureMap":{},"uuidMap":{"tpl-1":77}})", 77, false},
      {R"({"id":"5","uuidMap":{"tpl-1":78}})", 78, false},
      {R"({"id":5.5,"uuidMap":{"tpl-1":79}})", 79, false},
      {R"({"id":true,"uuidMap":{"other":80}})", std::nullopt, false},
      {R"({"id":9223372036854775808,"uuidMap":{"tpl-1":"81"}})", std::nullopt, false},
      {R"({"id":-3})", -3, false},
      {R"({"failureMap":[1],"id":6})", 6, false},
      {R"(42)", std::nullopt, false},
      {R"("42")", std::nullopt, false},
      {R"(null)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SendReply r = read_send_reply(j(c.reply), "tpl-1");
    EXPECT_EQ(r.id, c.id) << c.reply;
    EXPECT_EQ(r.failure.has_value(), c.failed) << c.reply;
  }
}

// The input order is b, a, c but the text runs a, b, c. A string value is written bare, while the
// object and the number appear as compact JSON.
TEST(SendReply, FailureTextNamesEveryEntryInKeyOrder) {
  SendReply r = read_send_reply(j(R"({"failureMap":{"b":{"code":"X"},"a":"NO_ACCESS","c":3}})"), "t");
  EXPECT_EQ(r.failure, R"(a: NO_ACCESS; b: {"code":"X"}; c: 3)");
}

// A null messageId falls through to message_id, which gives the 7. Entries without either key and
// entries that are not objects are skipped, and the repeated 5 stays.
TEST(PinsReply, IdsInArrayOrderFromEitherKey) {
  EXPECT_EQ(
      read_pins_reply(j(R"({"pins":[{"messageId":5},{"message_id":"6"},{"messageId":null,"message_id":7},
                                   {"id":8},9,{"messageId":5}]})")),
      (std::vector<std::int64_t>{5, 6, 7, 5}));
  EXPECT_TRUE(read_pins_reply(j(R"({"pins":{"a":{"messageId":5}}})")).empty());
  EXPECT_TRUE(read_pins_reply(j(R"([{"messageId":5}])")).empty());
}

// Builds ids 1 to count, each once: for 60, i = 2 gives 2, i = 3 gives 60 - 1 = 59, and the last,
// i = 59, gives 60 - 29 = 31. The chat id is sent as text so that its conversion to a number is
// covered too.
std::string dialog_reply(int count) {
  std::string messages;
  for (int i = 0; i < count; ++i) {
    if (i) messages += ",";
    // Interleaved ids so that the sort matters: 1, 60, 2, 59, ...
    int id = i % 2 == 0 ? i / 2 + 1 : count - i / 2;
    messages += R"({"id":)" + std::to_string(id) + R"(,"author_id":3,"text":"m"})";
  }
  return R"({"chat_id":"12","users":[{"id":3,"name":"Ann"}],"messages":[)" + messages + "]}";
}

// With the last argument true and a limit of 50, the ten smallest of 60 ids are dropped, so the
// page starts at 11. With false the limit has no effect and all 60 come back, still sorted.
TEST(DialogMessagesReply, NewestLimitKeptOnlyWithoutIds) {
  MessagePage trimmed = read_dialog_messages_reply(j(dialog_reply(60)), "chat12", 50, true);
  ASSERT_EQ(trimmed.messages.size(), 50u);
  EXPECT_EQ(trimmed.messages.front().id, 11);
  EXPECT_EQ(trimmed.messages.back().id, 60);
  EXPECT_EQ(trimmed.chat_id, 12);
  EXPECT_EQ(trimmed.dialog_id, "chat12");
  // The messages carry only author_id 3; the name is looked up in the reply's users, and chat and
  // dialog ids are filled in from the page.
  EXPECT_EQ(trimmed.messages.front().author_name, "Ann");
  EXPECT_EQ(trimmed.messages.front().chat_id, 12);
  EXPECT_EQ(trimmed.messages.front().dialog_id, "chat12");
  EXPECT_FALSE(trimmed.has_next_page);
  EXPECT_FALSE(trimmed.has_prev_page);

  MessagePage whole = read_dialog_messages_reply(j(dialog_reply(60)), "chat12", 50, false);
  ASSERT_EQ(whole.messages.size(), 60u);
  EXPECT_EQ(whole.messages.front().id, 1);
  EXPECT_TRUE(std::is_sorted(whole.messages.begin(), whole.messages.end(),
                             [](const auto& a, const auto& b) { return a.id < b.id; }));

  EXPECT_TRUE(read_dialog_messages_reply(j(dialog_reply(3)), "chat12", 0, true).messages.empty());
  MessagePage none = read_dialog_messages_reply(j("[1]"), "chat12", 50, true);
  EXPECT_TRUE(none.messages.empty());
  EXPECT_TRUE(none.users.empty());
  EXPECT_EQ(none.chat_id, 0);
}

// The chat id passed in is only a default: message 4 keeps its own chat 5, and message 9, which
// has none, gets 12. Users may come as an object keyed by id as well as an array. The dialog id
// stays empty because it is not derived from the chat id.
TEST(SearchReply, UsersWithoutMessagesAndMessagesWithoutDialogId) {
  MessageSearchResult no_messages = read_search_reply(j(R"({"users":[{"id":3,"name":"Ann"}]})"), 12);
  EXPECT_TRUE(no_messages.messages.empty());
  ASSERT_EQ(no_messages.users.size(), 1u);
  EXPECT_EQ(no_messages.users[0].name, "Ann");

  MessageSearchResult found = read_search_reply(
      j(R"({"users":{"3":{"id":3,"name":"Ann"}},"messages":[{"id":9,"author_id":3},{"id":4,"chat_id":5}]})"),
      12);
  // Sorting by id swaps the two messages, so index 0 below is message 4 and index 1 is message 9.
  EXPECT_EQ(ids_of(found.messages), (std::vector<std::int64_t>{4, 9}));
  EXPECT_EQ(found.messages[0].chat_id, 5);
  EXPECT_EQ(found.messages[1].chat_id, 12);
  EXPECT_EQ(found.messages[1].author_name, "Ann");
  EXPECT_EQ(found.messages[1].dialog_id, "");
}

// ReadResult lists the last read id, the chat id and the counter in that order. An id text that is
// no number, such as "x", leaves the optional empty without spoiling the other fields.
TEST(MarkReadReply, CounterNotAboveZeroIsZeroAndIdsFromEitherSpelling) {
  EXPECT_EQ(read_mark_read_reply(j(R"({"counter":-3,"chatId":"77","last_id":5})")), (ReadResult{5, 77, 0}));
  EXPECT_EQ(read_mark_read_reply(j(R"({"counter":4,"chat_id":7,"lastId":"x"})")),
            (ReadResult{std::nullopt, 7, 4}));
  // 4294967296 is 2^32, one more than a 32-bit counter holds; it must be capped at the maximum,
  // since a plain narrowing would turn it into 0.
  EXPECT_EQ(read_mark_read_reply(j(R"({"counter":4294967296})")).counter, 4294967295u);
  EXPECT_EQ(read_mark_read_reply(j("true")), (ReadResult{}));
}

// A file with id 0 is dropped while the message id beside it is still returned. From a "files"
// array the first entry is taken, hence 4 and not 5, and a "files" object is ignored.
TEST(UploadReply, FileKeptOnlyWithAnIdMessageIdAlwaysRead) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> message_id;
    std::optional<std::int64_t> file_id;
  } cases[] = {
      {R"({"messageId":5,"files":[]})", 5, std::nullopt},
      {R"({"message_id":"6","file":{"id":0,"name":"a"}})", 6, std::nullopt},
      {R"({"messageId":7,"file":{"id":3,"name":"a.txt","size":10}})", 7, 3},
      {R"({"messageId":8,"files":[{"id":4},{"id":5}]})", 8, 4},
      // "file" decides whenever it is present, even when it is not an object
      {R"({"messageId":9,"file":null,"files":[{"id":4}]})", 9, std::nullopt},
      {R"({"files":{"0":{"id":4}}})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    UploadResult r = read_upload_reply(j(c.reply));
    EXPECT_EQ(r.message_id, c.message_id) << c.reply;
    // Mapping the file to an optional id lets one comparison cover both a missing file and a wrong
    // one.
    EXPECT_EQ(r.file ? std::optional(r.file->id) : std::nullopt, c.file_id) << c.reply;
  }
  UploadResult full = read_upload_reply(j(R"({"file":{"id":3,"name":"a.txt","size":10}})"));
  ASSERT_TRUE(full.file);
  EXPECT_EQ(full.file->name, "a.txt");
  EXPECT_EQ(full.file->size, 10u);
}

// An empty text does not end the search, so "url" is used after a blank "download_url". A number
// is accepted and turned into text, but a bare string reply is not, because the keys are read from
// an object.
TEST(DownloadUrl, FirstNonEmptyTextOfThreeKeys) {
  EXPECT_EQ(read_download_url(j(R"({"download_url":"","url":"https://p/x"})")), "https://p/x");
  EXPECT_EQ(read_download_url(j(R"({"downloadUrl":"https://a","url":"https://b"})")), "https://a");
  EXPECT_EQ(read_download_url(j(R"({"url":12})")), "12");
  EXPECT_EQ(read_download_url(j(R"({"link":"https://a"})")), std::nullopt);
  EXPECT_EQ(read_download_url(j(R"("https://a")")), std::nullopt);
}

// Makes a page of consecutive ids chat<first> onwards, all with the same date. Choosing first
// decides whether a page repeats dialogs from an earlier one.
std::string recent_page(int first, int count, bool has_more) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    if (i) items += ",";
    items +=
        R"({"id":"chat)" + std::to_string(first + i) + R"(","date_last_activity":"2024-01-01T00:00:00Z"})";
  }
  return std::string(R"({"items":[)") + items + R"(],"hasMore":)" + (has_more ? "true" : "false") + "}";
}

// Every page is full, new and says there is more, so only the limit of ten requests can end this
// loop. The offsets are recorded before each page and run 0, 200, ... 1800.
TEST(RecentListing, StopsAfterTenFullPages) {
  RecentListing listing;
  std::vector<std::int64_t> offsets;
  bool more = true;
  while (more) {
    offsets.push_back(listing.offset());
    // The current offset has already been pushed, hence size() - 1: the first page starts at chat0
    // and the second at chat200, so no page repeats a dialog.
    more = listing.add_page(j(recent_page(static_cast<int>(offsets.size() - 1) * 200, 200, true)));
  }
  EXPECT_EQ(listing.requests(), 10);
  EXPECT_EQ(offsets.size(), 10u);
  EXPECT_EQ(offsets.back(), 1800);
  EXPECT_EQ(listing.take().size(), 2000u);
}

TEST(RecentListing, PageOfOnlyKnownDialogsEndsTheListingAndOffsetCountsDroppedItems) {
  RecentListing listing;
  // 200 items, 150 new: the 50 repeats are dropped but still advance the offset.
  Json page = j(recent_page(0, 150, true));
  for (int i = 0; i < 50; ++i) page["items"].push_back(Json{{"id", "chat" + std::to_string(i)}});
  ASSERT_TRUE(listing.add_page(page));
  EXPECT_EQ(listing.offset(), 200);
  // All ten ids are known from the first page, so nothing new arrives and the listing ends
  // although hasMore is true. Without this rule a portal repeating its pages would be asked up to
  // the request limit.
  EXPECT_FALSE(listing.add_page(j(recent_page(0, 10, true))));
  EXPECT_EQ(listing.take().size(), 150u);
}

// More pages are requested only if the page brought a new dialog and the reply says so. "Y" and
// "N" count as booleans, and hasMore decides over hasMorePages when both are there. Items with an
// empty or missing id do not count as new.
TEST(RecentListing, StopRules) {
  struct Case {
    const char* reply;
    bool more;
  } cases[] = {
      {"[]", false},
      {"{}", false},
      {R"({"hasMore":true})", false},
      {R"({"items":[],"hasMore":true})", false},
      {R"({"items":[{"id":"1"}]})", false},
      {R"({"items":[{"id":"1"}],"hasMorePages":"Y"})", true},
      {R"({"items":[{"id":"1"}],"hasMore":"N","hasMorePages":true})", false},
      {R"({"items":[{"id":""},{"title":"x"}],"hasMore":true})", false},
  };
  for (const auto& c : cases) {
    // Known ids are remembered between pages, so each case needs its own listing; with a shared
    // one the repeated id "1" would end the later cases for the wrong reason.
    RecentListing listing;
    EXPECT_EQ(listing.add_page(j(c.reply)), c.more) << c.reply;
  }
}

// The dropped duplicate has the newest date, May, so letting it replace the first entry would move
// dialog 5 to the front. The second page returns false, yet its dialog is kept and sorted in
// between March and January.
TEST(RecentListing, FirstOccurrenceWinsAndResultIsInListOrder) {
  RecentListing listing;
  ASSERT_TRUE(listing.add_page(j(R"({"items":[
      {"id":"5","title":"old","date_last_activity":"2024-01-01T00:00:00Z"},
      {"id":"chat1","title":"new","date_last_activity":"2024-03-01T00:00:00Z"},
      {"id":"5","title":"dup","date_last_activity":"2024-05-01T00:00:00Z"}],"hasMore":true})")));
  EXPECT_FALSE(listing.add_page(
      j(R"({"items":[{"id":"chat2","title":"mid","date_last_activity":"2024-02-01T00:00:00Z"}]})")));
  auto chats = listing.take();
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(chats[0].title, "new");
  EXPECT_EQ(chats[1].title, "mid");
  EXPECT_EQ(chats[2].title, "old");
}

// Unlike RecentListing, this reader keeps both entries with id "5" in reply order; only the entry
// with the empty id is dropped.
TEST(RecentGetReply, ArrayOrItemsNoDedupNoSort) {
  auto from_array = read_recent_get_reply(j(R"([{"id":"5","title":"a"},{"id":""},{"id":"5","title":"b"}])"));
  ASSERT_EQ(from_array.size(), 2u);
  EXPECT_EQ(from_array[0].title, "a");
  EXPECT_EQ(from_array[1].title, "b");
  EXPECT_EQ(read_recent_get_reply(j(R"({"items":[{"id":"chat3"}]})")).size(), 1u);
  EXPECT_TRUE(read_recent_get_reply(j(R"({"chats":[{"id":"chat3"}]})")).empty());
  EXPECT_TRUE(read_recent_get_reply(j(R"("x")")).empty());
}

// A present "id" decides alone: if it is null or text, chatId is not tried. Text is accepted only
// as the whole reply, where a plus sign and surrounding whitespace, including U+00A0 and U+3000,
// are allowed. Numbers, texts and objects without a usable id give "chat id", and other JSON types
// give the longer message. 1.0 is refused because it is a floating-point value.
TEST(CreateChatReply, AcceptedShapesAndTheirFailureTexts) {
  struct Case {
    const char* reply;
    std::expected<std::int64_t, std::string> result;
  } cases[] = {
      {"42", 42},
      {R"("42")", 42},
      {R"("+42")", 42},
      {R"(" 42")", 42},
      {R"("\u00a042\u3000")", 42},
      {R"({"chatId":42})", 42},
      {R"({"id":43,"chatId":42})", 43},
      {R"({"id":"42","chatId":42})", std::unexpected("chat id")},
      {R"({"id":null,"chatId":42})", std::unexpected("chat id")},
      {R"({})", std::unexpected("chat id")},
      {R"({"chatId":1.0})", std::unexpected("chat id")},
      {R"("4x2")", std::unexpected("chat id")},
      {R"("")", std::unexpected("chat id")},
      {R"("-")", std::unexpected("chat id")},
      {R"("9223372036854775808")", std::unexpected("chat id")},
      {"1.5", std::unexpected("chat id")},
      {"9223372036854775808", std::unexpected("chat id")},
      {"-7", -7},
      {"null", std::unexpected("неожиданный ответ im.chat.add")},
      {"true", std::unexpected("неожиданный ответ im.chat.add")},
      {"[42]", std::unexpected("неожиданный ответ im.chat.add")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_create_chat_reply(j(c.reply)), c.result) << c.reply;
}

// A missing id reads as 0, so the nameless "0" and the entry without an id are dropped alike.
// Duplicates stay, and an object's values are read like an array's elements.
TEST(SearchUsersReply, UserWithIdZeroDropped) {
  auto users =
      read_search_users_reply(j(R"([{"id":3,"name":"A"},{"name":"no id"},{"id":"0"},{"id":3,"name":"A"}])"));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].id, 3);
  EXPECT_EQ(users[1].id, 3);
  EXPECT_EQ(read_search_users_reply(j(R"({"7":{"id":7},"x":{}})")).size(), 1u);
}

}  // namespace
}  // namespace qov
