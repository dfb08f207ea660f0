/*
 * Pins down the stored JSON form of the API records, both as written text and as read back. The
 * writers emit compact objects, with null for unset optionals, and the strict readers return
 * either the record or an error carrying a message. Reading is lenient only about unknown keys,
 * omitted optional keys and trailing whitespace; a wrong type, a missing required key or a
 * repeated known key rejects the whole value. Several cases edit the text of bare_chat, so they
 * depend on its flat layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/records_json.hpp"

namespace qov {
namespace {

// Holds the values most likely to be damaged on the way through text: quotes, a backslash, a
// newline and a control character in the title, and integers at the limits of their types.
// last_read_message_id is 0 to prove that zero does not turn into null. presence stays unset
// because it is not stored and would break the round-trip comparison.
Chat full_chat() {
  Chat c;
  c.dialog_id = "chat12";
  c.chat_id = 12;
  c.kind = "chat";
  c.title = "Отдел \"продаж\"\\\n\x01";
  c.avatar = "https://p.example/a.png";
  c.color = "#112233";
  c.unread = 4294967295u;
  c.unread_marked = true;
  c.last_message = MessagePreview{-7, "текст", 15, "Анна", -1, true};
  c.date_last_activity = std::numeric_limits<std::int64_t>::min();
  c.pinned = true;
  c.muted = true;
  c.marked_id = std::numeric_limits<std::int64_t>::max();
  c.last_read_message_id = 0;
  return c;
}

// Leaves the optionals unset, so last_message is written as null and no value in the text contains
// a comma or brace. The text-cutting code below relies on that; adding a nested value or such a
// character here would break it.
Chat bare_chat() {
  Chat c;
  c.dialog_id = "15";
  c.kind = "user";
  return c;
}

TEST(RecordsJson, ChatIsWrittenCompactInRecordOrderWithNulls) {
  // The whole text is compared, so reordering fields, adding spaces or dropping a null key fails
  // here.
  EXPECT_EQ(
      to_json(bare_chat()),
      R"({"dialog_id":"15","chat_id":0,"kind":"user","title":"","avatar":"","color":"","unread":0,)"
      R"("unread_marked":false,"last_message":null,"date_last_activity":0,"pinned":false,"muted":false,)"
      R"("marked_id":null,"last_read_message_id":null})");
}

TEST(RecordsJson, EveryRecordRoundTripsFullAndWithNulls) {
  for (const Chat& c : {full_chat(), bare_chat()}) {
    auto back = chat_from_json(to_json(c));
    // Stops before the dereference on the next line, and reports the reader's own message.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c);
  }
  // The size is the largest 64-bit unsigned value, which a detour through double would not
  // preserve.
  FileInfo f1{7, "звук.ogg", std::numeric_limits<std::uint64_t>::max(), true, "ogg", true, 12.0};
  FileInfo f2{-1, "", 0, false, "", false, std::nullopt};
  auto files = files_from_json(files_to_json(std::vector{f1, f2}));
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(*files, (std::vector{f1, f2}));

  Reaction r1{"like", 3, true, {{5, "Анна", "a.png"}, {6, "", ""}}};
  Reaction r2{"fire", 0, false, {}};
  auto reactions = reactions_from_json(reactions_to_json(std::vector{r1, r2}));
  ASSERT_TRUE(reactions) << reactions.error().message;
  EXPECT_EQ(*reactions, (std::vector{r1, r2}));

  for (const ForwardInfo& fw :
       {ForwardInfo{"", 0, std::nullopt, std::nullopt}, ForwardInfo{"42", 9, "Чат", "open"}}) {
    auto back = forward_info_from_json(to_json(fw));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, fw);
  }

  MessagePreview p{1, "x", 2, "y", 3, false};
  EXPECT_EQ(message_preview_from_json(to_json(p)), p);

  for (const FolderPage& page : {FolderPage{{full_chat(), bare_chat()}, "2024-01-01T00:00:00+03:00", true},
                                 FolderPage{{}, std::nullopt, false}}) {
    auto back = folder_page_from_json(to_json(page));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);
  }
}

TEST(RecordsJson, EmptyListsAreEmptyArrays) {
  EXPECT_EQ(files_to_json({}), "[]");
  EXPECT_EQ(to_json(Reaction{"x", 0, false, {}}), R"({"code":"x","count":0,"own":false,"users":[]})");
  EXPECT_EQ(to_json(FolderPage{}), R"({"chats":[],"cursor":null,"has_more":false})");
}

TEST(RecordsJson, PresenceIsNeverStoredAndNeverReadBack) {
  Chat c = bare_chat();
  c.presence = UserPresence{15, 1, 1000};
  std::string json = to_json(c);
  EXPECT_EQ(json.find("presence"), std::string::npos);
  auto back = chat_from_json(json);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->presence);
  // Dropping the last character removes the closing brace so that another key can be appended. The
  // extra presence is skipped as unknown: parsing succeeds, but the field stays unset.
  auto with_key = chat_from_json(json.substr(0, json.size() - 1) + R"(,"presence":{"user_id":15}})");
  ASSERT_TRUE(with_key);
  EXPECT_FALSE(with_key->presence);
}

TEST(RecordsJson, OptionalKeysMayBeLeftOutButRequiredOnesMayNot) {
  auto chat = chat_from_json(
      R"({"dialog_id":"15","chat_id":0,"kind":"user","title":"","avatar":"","color":"","unread":0,)"
      R"("unread_marked":false,"date_last_activity":0,"pinned":false,"muted":false})");
  ASSERT_TRUE(chat) << chat.error().message;
  EXPECT_FALSE(chat->last_message);
  EXPECT_FALSE(chat->marked_id);
  EXPECT_FALSE(chat->last_read_message_id);

  std::string full = to_json(bare_chat());
  for (const char* key : {"dialog_id", "chat_id", "kind", "title", "avatar", "color", "unread",
                          "unread_marked", "date_last_activity", "pinned", "muted"}) {
    // Parsed afresh on each pass, because erasing the key alters the object. Only the member names
    // are used; the values are copied from the original text.
    auto obj = parse_strict_json_object(full);
    ASSERT_TRUE(obj);
    std::erase_if(*obj, [&](const JsonMember& m) { return m.key == key; });
    // Rebuild the text without that key.
    std::string text = "{";
    bool first = true;
    for (const auto& m : *obj) {
      // Quotes and colon belong to the search so that "unread" does not match "unread_marked".
      std::size_t at = full.find("\"" + m.key + "\":");
      // The offset of 3 covers two quotes and the colon. For "unread", 6 + 3 skips the nine
      // characters before the value 0, and the search stops at the comma after it.
      std::size_t end = full.find_first_of(",}", at + m.key.size() + 3);
      if (!first) text += ",";
      text += full.substr(at, end - at);
      first = false;
    }
    text += "}";
    EXPECT_FALSE(chat_from_json(text)) << "without " << key;
  }

  auto page = folder_page_from_json(R"({"chats":[],"has_more":true})");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->cursor);
  // has_more is required although cursor is not; chats in a page and users in a reaction are
  // likewise required, even when they would be empty.
  EXPECT_FALSE(folder_page_from_json(R"({"chats":[],"cursor":null})"));
  EXPECT_FALSE(folder_page_from_json(R"({"cursor":null,"has_more":false})"));
  EXPECT_FALSE(reactions_from_json(R"([{"code":"x","count":0,"own":false}])"));
}

// Replaces one value in the bare chat's JSON with raw text, so a string value must bring its own
// quotes. For example, unread with -1 turns "unread":0 into "unread":-1. The key must be one that
// bare_chat writes, since the search result is used unchecked.
std::string chat_with(std::string_view key, std::string_view value) {
  std::string json = to_json(bare_chat());
  std::string needle = "\"" + std::string(key) + "\":";
  std::size_t at = json.find(needle) + needle.size();
  std::size_t end = json.find_first_of(",}", at);
  return json.substr(0, at) + std::string(value) + json.substr(end);
}

// Integers must be written as integers: 5.0 and 5e0 fail although they equal 5. The range limits
// are exact, with 4294967295 accepted for unread and 4294967296 refused. Null is accepted only for
// optional fields, and an empty object for last_message fails because it is neither null nor a
// complete preview.
TEST(RecordsJson, StrictTypesRejectCoercibleValues) {
  struct Case {
    const char* key;
    const char* value;
    bool ok;
  } cases[] = {
      {"chat_id", "5", true},         {"chat_id", "5.0", false},
      {"chat_id", "\"5\"", false},    {"chat_id", "null", false},
      {"chat_id", "5e0", false},      {"chat_id", "9223372036854775808", false},
      {"unread", "4294967295", true}, {"unread", "4294967296", false},
      {"unread", "-1", false},        {"pinned", "1", false},
      {"pinned", "\"true\"", false},  {"pinned", "null", false},
      {"title", "5", false},          {"title", "null", false},
      {"marked_id", "null", true},    {"marked_id", "\"5\"", false},
      {"last_message", "null", true}, {"last_message", "{}", false},
      {"last_message", "[]", false},
  };
  for (const auto& c : cases) {
    auto r = chat_from_json(chat_with(c.key, c.value));
    EXPECT_EQ(r.has_value(), c.ok) << c.key << "=" << c.value;
  }
  EXPECT_FALSE(files_from_json(
      R"([{"id":1,"name":"","size":-1,"image":false,"extension":"","is_voice_note":false}])"));
  EXPECT_TRUE(
      files_from_json(R"([{"id":1,"name":"","size":0,"image":false,"extension":"","is_voice_note":false,)"
                      R"("duration":3}])"));
}

// JSON has no notation for NaN or infinity. Such a duration is written as null and comes back
// unset, so this record does not round-trip to an equal one.
TEST(RecordsJson, NonFiniteDurationIsStoredAsNull) {
  for (double d : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    FileInfo f{1, "a", 0, false, "", false, d};
    std::string json = to_json(f);
    EXPECT_NE(json.find("\"duration\":null"), std::string::npos);
    auto back = file_info_from_json(json);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->duration);
  }
}

TEST(RecordsJson, UnknownKeysAreSkippedWhateverTheyHoldButKnownRepeatsReject) {
  std::string json = to_json(bare_chat());
  // Strips the outer braces so that extra members can be placed before or after the known ones.
  std::string body = json.substr(1, json.size() - 2);
  for (const char* extra : {R"("x":1)", R"("x":[{"a":[1,{"b":null}]}])", R"("x":null)", R"("x":1,"x":2)"}) {
    EXPECT_TRUE(chat_from_json("{" + std::string(extra) + "," + body + "}")) << extra;
  }
  EXPECT_FALSE(chat_from_json("{" + body + R"(,"title":"again"})"));
  // Repetition itself is the error: marked_id is null both times, yet the text is refused. The
  // unknown key x may appear twice.
  EXPECT_FALSE(chat_from_json("{" + body + R"(,"marked_id":null})"));
  EXPECT_FALSE(forward_info_from_json(R"({"id":"","user_id":0,"user_id":0})"));
}

TEST(RecordsJson, TrailingTextAndNestedFailuresRejectTheWholeValue) {
  std::string json = to_json(FolderPage{{bare_chat()}, "c", true});
  EXPECT_TRUE(folder_page_from_json(json + " \r\n\t"));
  EXPECT_FALSE(folder_page_from_json(json + " x"));
  EXPECT_FALSE(folder_page_from_json(json + "{}"));
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // before it and nothing would be appended.
  EXPECT_FALSE(folder_page_from_json(json + std::string("\0x", 2)));
  std::string broken = json;
  // The ten characters replaced are "unread":0 including its quotes. One bad field in a nested
  // chat must fail the whole page instead of dropping that chat.
  broken.replace(broken.find("\"unread\":0"), 10, "\"unread\":-1");
  EXPECT_FALSE(folder_page_from_json(broken));
  EXPECT_FALSE(reactions_from_json(R"([{"code":"x","count":1,"own":true,"users":[{"id":1,"name":"a"}]}])"));
}

}  // namespace
}  // namespace qov
