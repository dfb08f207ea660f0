/*
 * Checks how a JSON reply becomes a page of chat members, and how a plain user list becomes
 * members. In a reply, the users array decides who is listed and in what order, while relations,
 * matched by user id, add only the role and the hidden flag. Missing or oddly typed parts give
 * defaults or an empty page instead of an error.
 */
#include <gtest/gtest.h>

#include "chat_info/members.hpp"

namespace qov {
namespace {

Json j(const char* text) {
  return Json::parse(text);
}

TEST(ReadMemberPage, RelationsGiveRoleAndHiddenFlagOthersGetMember) {
  // The relations mix both key spellings, an id given as text, and a flag given as "Y" or true.
  // The entry without an id applies to nobody, and the one for 42 adds no member because no such
  // user is listed.
  MemberPage page = read_member_page(j(R"({
    "users":[{"id":7,"name":"Ann","avatar":"a.png","color":"#112233","work_position":"Dev","status":"online"},
             {"id":8,"name":"Bob"},{"id":9,"name":"Cy"}],
    "relations":[{"userId":7,"role":"manager","isHidden":"Y"},{"user_id":"9","is_hidden":true},
                 {"role":"owner"},{"id":42,"role":"owner"}]})"));
  ASSERT_EQ(page.members.size(), 3u);
  EXPECT_EQ(page.members[0], (ChatMember{7, "Ann", "manager", true, "a.png", "#112233", "Dev"}));
  EXPECT_EQ(page.members[1], (ChatMember{8, "Bob", "member", false, "", "", ""}));
  EXPECT_EQ(page.members[2], (ChatMember{9, "Cy", "member", true, "", "", ""}));
  EXPECT_FALSE(page.next_cursor.has_value());
}

TEST(ReadMemberPage, LaterRelationReplacesHiddenAlwaysAndRoleOnlyWhenGiven) {
  // The second relation has an empty role and no flag: the role stays "manager", but hidden falls
  // back to false.
  MemberPage page = read_member_page(j(R"({"users":[{"id":7,"name":"Ann"}],
    "relations":[{"userId":7,"role":"manager","isHidden":true},{"userId":7,"role":""}]})"));
  ASSERT_EQ(page.members.size(), 1u);
  EXPECT_EQ(page.members[0].role, "manager");
  EXPECT_FALSE(page.members[0].hidden);
}

TEST(ReadMemberPage, RepeatedUserOnOnePageIsKeptOnceAtItsFirstPlace) {
  MemberPage page = read_member_page(
      j(R"({"users":[{"id":7,"name":"First"},{"id":8,"name":"B"},{"id":7,"name":"Second"}]})"));
  ASSERT_EQ(page.members.size(), 2u);
  EXPECT_EQ(page.members[0].name, "First");
  EXPECT_EQ(page.members[1].user_id, 8);
}

TEST(ReadMemberPage, CursorAsTextOrIntegerUnderEitherName) {
  // An empty text does not count as a cursor, so the second name is tried. Integers become text,
  // while fractions and null give none.
  struct Case {
    const char* reply;
    std::optional<std::string> cursor;
  } cases[] = {
      {R"({"nextCursor":"abc"})", "abc"},
      {R"({"nextCursor":12345})", "12345"},
      {R"({"nextCursor":"","next_cursor":"x"})", "x"},
      {R"({"next_cursor":null})", std::nullopt},
      {R"({"nextCursor":1.5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_member_page(j(c.reply)).next_cursor, c.cursor) << c.reply;
  EXPECT_TRUE(read_member_page(j(R"({"users":null,"relations":{"a":1}})")).members.empty());
}

TEST(MembersFromUsers, OwnerMarkedAndDuplicatesKept) {
  // Unlike the page reader, this conversion keeps a repeated id, so user 4 appears twice. The
  // owner is found by id.
  std::vector<User> users{
      {3, "Own", "", "", "", ""}, {4, "B", "av", "#000000", "QA", "away"}, {4, "B", "", "", "", ""}};
  auto members = members_from_users(users, 3);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0], (ChatMember{3, "Own", "owner", false, "", "", ""}));
  EXPECT_EQ(members[1], (ChatMember{4, "B", "member", false, "av", "#000000", "QA"}));
  EXPECT_EQ(members[2].role, "member");
}

}  // namespace
}  // namespace qov
