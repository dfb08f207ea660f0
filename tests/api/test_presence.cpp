/*
 * Pins down how presence is read from JSON and chosen for a dialog. Status text becomes a small
 * code and activity text becomes epoch milliseconds; read_user_presence joins both to a user id,
 * and reply_dialog_presence looks for such a record among a reply's users. chat_dialog_presence
 * works on an already filled Chat instead, and collect_flagged_dialog_ids gathers the ids of
 * unread or marked chats. A presence or time that cannot be given is std::nullopt, while an
 * unrecognised status is code 255.
 */
#include <gtest/gtest.h>

#include "api/presence.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

// Trimming covers U+00A0 and U+3000 as well as ASCII blanks. Empty text must give 255 rather than
// 0, because 0 is a real status, offline.
TEST(UserStatus, TrimsAndFoldsAsciiCaseOnly) {
  struct Case {
    const char* text;
    std::uint8_t code;
  } cases[] = {{"online", 1}, {" ONLINE\t", 1}, {"mobile-online", 2}, {"mobile_online", 255},
               {"DND", 5},    {"offline", 0},   {"away", 3},          {"idle", 4},
               {"break", 6},  {"", 255},        {"busy", 255},        {"\u00a0away\u3000", 3}};
  for (const auto& c : cases) EXPECT_EQ(parse_user_status(c.text), c.code) << c.text;
}

TEST(LastActivity, AKeyThatGivesNoTimeAfterTheEpochPassesToTheNext) {
  // 10:00 at +03:00 is 07:00 UTC, hence 1718434800000 ms. The empty first key must not end the
  // search.
  EXPECT_EQ(
      read_last_activity(j(R"({"lastActivityDate":"","last_activity_date":"2024-06-15T10:00:00+03:00"})")),
      1718434800000);
  // The epoch itself parses to 0, which counts as no time, so the second key is used; its
  // surrounding spaces are tolerated.
  EXPECT_EQ(
      read_last_activity(
          j(R"({"lastActivityDate":"1970-01-01T00:00:00Z","last_activity_date":" 2024-06-15T07:00:00Z "})")),
      1718434800000);
  EXPECT_EQ(
      read_last_activity(j(R"({"lastActivityDate":"never","last_activity_date":"2024-06-15T07:00:00Z"})")),
      1718434800000);
  // A number is not accepted as a time, even when it is already the right millisecond value.
  EXPECT_EQ(read_last_activity(j(R"({"lastActivityDate":1718434800000})")), std::nullopt);
  EXPECT_EQ(read_last_activity(j(R"({"lastActivityDate":"1969-01-01T00:00:00Z"})")), std::nullopt);
}

TEST(UserPresenceRead, IdMustMatchAndSomethingMustBeKnown) {
  EXPECT_EQ(read_user_presence(j(R"({"id":"15","status":"away"})"), 15), (UserPresence{15, 3, std::nullopt}));
  EXPECT_EQ(read_user_presence(j(R"({"id":16,"status":"away"})"), 15), std::nullopt);
  EXPECT_EQ(read_user_presence(j(R"({"id":15})"), 15), std::nullopt);
  EXPECT_EQ(read_user_presence(j(R"({"id":15.0,"ID":15,"status":"online"})"), 15),
            (UserPresence{15, 1, std::nullopt}));
  // true must not pass for id 1, and in the next case id 0 is refused even when 0 is the id asked
  // for.
  EXPECT_EQ(read_user_presence(j(R"({"id":true,"status":"online"})"), 1), std::nullopt);
  EXPECT_EQ(read_user_presence(j(R"({"id":0,"status":"online"})"), 0), std::nullopt);
  // An unrecognised status alone is not enough, but a valid activity time keeps the record, with
  // 255 as its code.
  EXPECT_EQ(
      read_user_presence(j(R"({"id":15,"status":"busy","lastActivityDate":"2024-06-15T07:00:00Z"})"), 15),
      (UserPresence{15, 255, 1718434800000}));
  EXPECT_EQ(read_user_presence(j(R"({"id":15,"status":5})"), 15), std::nullopt);
}

TEST(ReplyDialogPresence, ChatChecksAndCandidates) {
  EXPECT_EQ(
      reply_dialog_presence(j(R"({"chat":{"type":"chat"},"users":[{"id":15,"status":"online"}]})"), "15"),
      std::nullopt);
  EXPECT_EQ(reply_dialog_presence(
                j(R"({"chat":{"type":"PRIVATE"},"users":{"15":{"id":15,"status":"online"}}})"), "15"),
            (UserPresence{15, 1, std::nullopt}));
  // A trailing space in the reply's own dialogId prevents the match, whereas a leading space in
  // the dialog id argument, as in " 15" below, is accepted.
  EXPECT_EQ(
      reply_dialog_presence(j(R"({"chat":{"dialogId":"15 "},"users":[{"id":15,"status":"online"}]})"), "15"),
      std::nullopt);
  EXPECT_EQ(
      reply_dialog_presence(
          j(R"({"chat":{"dialogId":15,"dialog_id":"x","kind":"User"},"users":[{"id":15,"status":"online"}]})"),
          "15"),
      (UserPresence{15, 1, std::nullopt}));
  EXPECT_EQ(
      reply_dialog_presence(j(R"({"chat":{"dialog_id":"16"},"users":[{"id":15,"status":"online"}]})"), "15"),
      std::nullopt);
  EXPECT_EQ(reply_dialog_presence(j(R"({"users":[{"id":15,"status":"online"}]})"), "chat12"), std::nullopt);
  // A chat that is not an object is no obstacle. User 16 is passed over, the first 15 has nothing
  // known, and the search goes on to the third entry, giving 5 for "dnd".
  EXPECT_EQ(
      reply_dialog_presence(
          j(R"({"chat":"x","users":[{"id":16,"status":"online"},{"id":15},{"id":"15","status":"dnd"}]})"),
          " 15"),
      (UserPresence{15, 5, std::nullopt}));
  EXPECT_EQ(reply_dialog_presence(j(R"({"users":"15"})"), "15"), std::nullopt);
  EXPECT_EQ(reply_dialog_presence(j(R"([{"id":15,"status":"online"}])"), "15"), std::nullopt);
}

TEST(ChatDialogPresence, OnlyForPersonalDialogsOfThePresenceOwner) {
  Chat c;
  c.kind = "user";
  c.dialog_id = " 15";
  c.presence = UserPresence{15, 0, std::nullopt};
  // Offline is code 0 but still a known status, so it must be returned and not mistaken for
  // absence.
  EXPECT_EQ(chat_dialog_presence(c), c.presence);
  Chat capital = c;
  capital.kind = "User";
  EXPECT_EQ(chat_dialog_presence(capital), std::nullopt);
  Chat other = c;
  other.presence->user_id = 16;
  EXPECT_EQ(chat_dialog_presence(other), std::nullopt);
  Chat unknown = c;
  unknown.presence = UserPresence{15, kPresenceNone, std::nullopt};
  EXPECT_EQ(chat_dialog_presence(unknown), std::nullopt);
  Chat group = c;
  group.dialog_id = "chat15";
  EXPECT_EQ(chat_dialog_presence(group), std::nullopt);
}

TEST(FlaggedDialogIds, StopsAtTwoHundredAndSkipsRepeats) {
  std::vector<Chat> chats;
  for (int i = 0; i < 250; ++i) {
    Chat c;
    c.dialog_id = std::to_string(i);
    c.unread = 1;
    chats.push_back(c);
  }
  auto ids = collect_flagged_dialog_ids(chats);
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_EQ(ids.front(), "0");
  EXPECT_EQ(ids.back(), "199");

  // "a" is flagged twice, first by the mark and then by its counter, yet appears once at its first
  // position; "b" has neither flag and is left out.
  std::vector<Chat> mixed(4);
  mixed[0].dialog_id = "a";
  mixed[0].unread_marked = true;
  mixed[1].dialog_id = "b";
  mixed[2].dialog_id = "a";
  mixed[2].unread = 3;
  mixed[3].dialog_id = "c";
  mixed[3].unread = 1;
  EXPECT_EQ(collect_flagged_dialog_ids(mixed), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace qov
