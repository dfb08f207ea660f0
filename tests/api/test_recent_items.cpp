/*
 * Pins down how one recent-list item of loosely typed JSON becomes a Chat. parse_recent_item draws
 * on the item itself and its nested user, chat and message objects, and the cases fix which source
 * wins when several are present or blank. Unusable values fall back to defaults such as 0, an
 * empty string or an unset optional, and even an item that is not an object yields a Chat. The
 * tables print the failing JSON, since their cases share one assertion.
 */
#include <gtest/gtest.h>

#include "api/recent_items.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// The author is the dialog's own user here, so author_name stays empty although the name is
// available.
TEST(RecentItem, PersonalDialogTakesTheUserNameAndNoAuthorName) {
  Chat c = parse_recent_item(j(R"({"id":15,"type":"user","user":{"id":15,"name":"Анна","status":"online"},
      "message":{"id":7,"text":"ok","author_id":15}})"));
  EXPECT_EQ(c.dialog_id, "15");
  EXPECT_EQ(c.kind, "user");
  EXPECT_EQ(c.title, "Анна");
  ASSERT_TRUE(c.last_message);
  EXPECT_EQ(*c.last_message, (MessagePreview{7, "ok", 15, "", 0, false}));
  EXPECT_EQ(c.presence, (UserPresence{15, kPresenceOnline, std::nullopt}));
}

TEST(RecentItem, GroupChatTakesTheChatNameAndTheAuthorName) {
  Chat c = parse_recent_item(
      j(R"({"id":"chat3","type":"chat","user":{"id":15,"name":"Анна"},"chat":{"name":"Отдел"},
      "message":{"id":7,"text":"ok","author_id":15}})"));
  EXPECT_EQ(c.title, "Отдел");
  EXPECT_EQ(c.last_message->author_name, "Анна");
  EXPECT_FALSE(c.presence);
}

TEST(RecentItem, TitleChain) {
  struct Case {
    const char* item;
    const char* title;
  } cases[] = {
      {R"({"title":"   ","chat_id":4})", "Чат 4"},
      {R"({"title":" x ","chat":{"name":"n"}})", " x "},
      {R"({"title":"","chat":{"title":"t"}})", "t"},
      {R"({"chat":{"name":"","title":"t"}})", "t"},
      {R"({"type":"chat","user":{"name":"Анна"}})", "Чат 0"},
      {R"({"chatId":9})", "Чат 0"},
      {R"({"chat_id":"9"})", "Чат 9"},
      {R"({"type":"user","user":{"name":""},"chat_id":2})", "Чат 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recent_item(j(c.item)).title, c.title) << c.item;
  Chat nine = parse_recent_item(j(R"({"chatId":9})"));
  EXPECT_EQ(nine.chat_id, 9);
  EXPECT_EQ(parse_recent_item(j(R"({"id":12})")).dialog_id, "12");
}

// counter takes precedence even when unusable: -1 gives 0 and the unread value 4 is ignored.
// Numeric text is accepted in counter but not in unread, where a boolean sets the mark instead of
// the count. Values too large for 32 bits stop at 4294967295 rather than wrapping.
TEST(RecentItem, UnreadCounterAndMarkedFlag) {
  struct Case {
    const char* item;
    std::uint32_t unread;
    bool marked;
  } cases[] = {
      {R"({"counter":"3"})", 3, false},
      {R"({"counter":-1,"unread":4})", 0, false},
      {R"({"unread":4})", 4, false},
      {R"({"unread":2.5})", 0, false},
      {R"({"unread":true})", 0, true},
      {R"({"unread":"5"})", 0, false},
      {R"({"unreadMarked":"Y"})", 0, true},
      {R"({"unread_marked":false,"unread":false})", 0, false},
      {R"({"counter":99999999999})", 4294967295u, false},
      {R"({"unread":18446744073709551615})", 4294967295u, false},
  };
  for (const auto& c : cases) {
    Chat chat = parse_recent_item(j(c.item));
    EXPECT_EQ(chat.unread, c.unread) << c.item;
    EXPECT_EQ(chat.unread_marked, c.marked) << c.item;
  }
}

TEST(RecentItem, AvatarAndColourOrder) {
  Chat a = parse_recent_item(j(R"({"avatar":"","user":{"avatar":"u.png","color":"#445566"}})"));
  EXPECT_EQ(a.avatar, "u.png");
  EXPECT_EQ(a.color, "#445566");
  // A colour inside the avatar object wins over the user's colour.
  Chat b = parse_recent_item(j(R"({"avatar":{"url":"a.png","color":"#112233"},"user":{"color":"#445566"}})"));
  EXPECT_EQ(b.avatar, "a.png");
  EXPECT_EQ(b.color, "#112233");
  // Avatar and colour are resolved separately: the picture comes from chat.avatar.src, while the
  // empty avatar.color is passed over until chat.color supplies #778899.
  Chat c =
      parse_recent_item(j(R"({"avatar":{"color":""},"chat":{"avatar":{"src":"c.png"},"color":"#778899"}})"));
  EXPECT_EQ(c.avatar, "c.png");
  EXPECT_EQ(c.color, "#778899");
}

// Presence of a value matters, not its truth: false, 0, [] and {} all count as a file. Null, a
// missing key and also an empty string do not.
TEST(RecentItem, HasFileCountsEverythingButNull) {
  struct Case {
    const char* message;
    bool has_file;
  } cases[] = {
      {R"({"file":false})", true},
      {R"({"file":"","attach":null})", false},
      {R"({})", false},
      {R"({"attach":[]})", true},
      {R"({"sticker":{}})", true},
      {R"({"file":null,"sticker":null})", false},
      {R"({"file":0})", true},
  };
  for (const auto& c : cases) {
    Json item = Json::object({{"message", Json::parse(c.message)}});
    EXPECT_EQ(parse_recent_item(item).last_message->has_file, c.has_file) << c.message;
  }
  // Without a message object there is no preview at all, so a plain string under message is
  // ignored.
  EXPECT_FALSE(parse_recent_item(j(R"({"id":1})")).last_message);
  EXPECT_FALSE(parse_recent_item(j(R"({"message":"text"})")).last_message);
}

TEST(RecentItem, DatesReadWithOffsetsAndNumbersGiveZero) {
  Chat a = parse_recent_item(j(R"({"date_last_activity":"2024-06-15T10:00:00+03:00"})"));
  Chat b = parse_recent_item(j(R"({"dateLastActivity":"2024-06-15 07:00:00Z"})"));
  // 10:00 at +03:00 and 07:00Z are the same instant, and a space may stand in for the T. Equality
  // alone would also hold if both dates failed to 0, so the next check rules that out.
  EXPECT_EQ(a.date_last_activity, b.date_last_activity);
  EXPECT_NE(a.date_last_activity, 0);
  EXPECT_EQ(parse_recent_item(j(R"({"date_last_activity":"вчера"})")).date_last_activity, 0);
  EXPECT_EQ(parse_recent_item(j(R"({"date_last_activity":1718452800})")).date_last_activity, 0);
}

// The mute list counts only as an object with entries; the array [1] is not empty and still leaves
// the chat unmuted.
TEST(RecentItem, MutedFromFlagOrNonEmptyMuteListObject) {
  EXPECT_TRUE(parse_recent_item(j(R"({"muted":"Y"})")).muted);
  EXPECT_TRUE(parse_recent_item(j(R"({"chat":{"mute_list":{"1":true}}})")).muted);
  EXPECT_FALSE(parse_recent_item(j(R"({"chat":{"mute_list":{}}})")).muted);
  EXPECT_FALSE(parse_recent_item(j(R"({"chat":{"mute_list":[1]}})")).muted);
}

// A sign or surrounding blanks are allowed in the dialog id, so "+15" and " 15 " both match user
// 15. Trailing letters or a lone "-" make it no integer, and a chat of type "chat" gets no
// presence even when id and user agree.
TEST(RecentItem, PresenceOnlyForIntegerDialogIdsOfPersonalDialogs) {
  EXPECT_EQ(parse_recent_item(j(R"({"id":"+15","type":"user","user":{"id":15,"status":"away"}})")).presence,
            (UserPresence{15, kPresenceAway, std::nullopt}));
  EXPECT_EQ(parse_recent_item(j(R"({"id":" 15 ","type":"user","user":{"id":15,"status":"away"}})")).presence,
            (UserPresence{15, kPresenceAway, std::nullopt}));
  for (const char* item :
       {R"({"id":"15a","type":"user","user":{"id":15,"status":"away"}})",
        R"({"id":"-","type":"user","user":{"id":15,"status":"away"}})", R"({"id":"15","type":"user"})",
        R"({"id":"15","type":"chat","user":{"id":15,"status":"away"}})"})
    EXPECT_FALSE(parse_recent_item(j(item)).presence) << item;
}

TEST(RecentItem, OptionalIdsAndNonObjectItems) {
  Chat c = parse_recent_item(j(R"({"markedId":"4","last_read_message_id":0,"chat_id":true})"));
  EXPECT_EQ(c.marked_id, 4);
  // Zero is a stored value here, distinct from an unset optional, which would not compare equal to
  // 0.
  EXPECT_EQ(c.last_read_message_id, 0);
  // A boolean is converted for chat_id, unlike the user id in read_user_presence.
  EXPECT_EQ(c.chat_id, 1);
  Chat n = parse_recent_item(j("42"));
  EXPECT_EQ(n.dialog_id, "");
  EXPECT_EQ(n.kind, "chat");
  EXPECT_EQ(n.title, "Чат 0");
  EXPECT_FALSE(n.last_message);
}

}  // namespace
}  // namespace qov
