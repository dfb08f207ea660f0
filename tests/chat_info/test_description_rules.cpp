/*
 * Checks who may change the description of a group. has_manage_ui_right compares the user's role
 * with the manageUi permission, check_description_edit puts that right behind a series of other
 * conditions and returns the first one that fails, and description_error_text turns the result
 * into a message. The tests start from a group that passes and spoil single properties, so the
 * expected error shows which condition was hit.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chat_info/description_rules.hpp"

namespace qov {
namespace {

// Id of the signed-in user in these tests; 0 stands for signed out.
constexpr std::int64_t kOwn = 1;

// A plain group owned by the signed-in user, who holds manageUi.
ChatInfo owned_group() {
  ChatInfo info;
  info.dialog_id = "chat10";
  info.chat_id = 10;
  info.kind = "chat";
  info.portal_type = "chat";
  info.role = "owner";
  info.owner_id = kOwn;
  info.permissions = {{"manageUi", "owner"}};
  info.read_only = false;
  info.can_post = true;
  return info;
}

TEST(HasManageUiRight, MissingEntryOrEmptyMapAllowsNobodyUnlikeTheMemberRights) {
  // Without a manageUi entry even an owner is refused. The camelCase key wins, so a member fails
  // against manager although manage_ui would let them in. An unknown word such as boss refuses on
  // either side, whereas permission_role_rank ranks unknown roles as member.
  struct Case {
    const char* role;
    PermissionMap map;
    bool allowed;
  } cases[] = {
      {"owner", {}, false},
      {"owner", {{"canPost", "member"}}, false},
      {"owner", {{"manageUi", "member"}}, true},
      {"owner", {{"manage_ui", "owner"}}, true},
      {"member", {{"manageUi", "manager"}, {"manage_ui", "member"}}, false},
      {"owner", {{"manageUi", "none"}}, false},
      {"owner", {{"manageUi", "boss"}}, false},
      {"boss", {{"manageUi", "guest"}}, false},
      {"Manager ", {{"manageUi", "manager"}}, true},
  };
  for (const Case& c : cases) {
    ChatInfo info = owned_group();
    info.role = c.role;
    info.permissions = c.map;
    EXPECT_EQ(has_manage_ui_right(info), c.allowed) << c.role << " " << c.map.size();
  }
}

TEST(CheckDescriptionEdit, OnlyTheConfirmedOwnerOfAPlainGroupWithManageUiMayEdit) {
  // The order of the checks is part of the contract. The first row fails nearly everything and
  // still reports the lock. The read-only and archived rows are unconfirmed as well, so those two
  // must be tested before confirmation. An exact user is personal, but with a leading space it
  // only fails as not a plain group, while chat is accepted with spaces and in capitals.
  struct Case {
    const char* name;
    void (*change)(ChatInfo&);
    std::int64_t own;
    bool confirmed;
    bool lock;
    DescriptionError expected;
  } cases[] = {
      {"lock before everything", [](ChatInfo& i) { i = ChatInfo{}; }, 0, false, true,
       DescriptionError::LockMode},
      {"signed out", [](ChatInfo&) {}, 0, true, false, DescriptionError::SignInRequired},
      {"no chat id", [](ChatInfo& i) { i.chat_id = 0; }, kOwn, true, false, DescriptionError::ChatNotOpen},
      {"personal", [](ChatInfo& i) { i.kind = "user"; }, kOwn, true, false, DescriptionError::PersonalDialog},
      {"entity private", [](ChatInfo& i) { i.portal_type = "PRIVATE"; }, kOwn, true, false,
       DescriptionError::PersonalDialog},
      {"user after a space", [](ChatInfo& i) { i.kind = " user"; }, kOwn, true, false,
       DescriptionError::NotPlainGroup},
      {"open channel", [](ChatInfo& i) { i.kind = i.portal_type = "open"; }, kOwn, true, false,
       DescriptionError::NotPlainGroup},
      {"entity type not chat", [](ChatInfo& i) { i.portal_type = "call"; }, kOwn, true, false,
       DescriptionError::NotPlainGroup},
      {"chat in capitals with spaces", [](ChatInfo& i) { i.kind = " CHAT "; }, kOwn, true, false,
       DescriptionError::Allowed},
      {"read-only", [](ChatInfo& i) { i.read_only = true; }, kOwn, false, false, DescriptionError::ReadOnly},
      {"archived", [](ChatInfo& i) { i.archived = true; }, kOwn, false, false, DescriptionError::Archived},
      {"members not loaded", [](ChatInfo&) {}, kOwn, false, false, DescriptionError::InfoNotConfirmed},
      {"someone else owns it", [](ChatInfo& i) { i.owner_id = 2; }, kOwn, true, false,
       DescriptionError::NotOwner},
      {"owner id but admin role", [](ChatInfo& i) { i.role = "admin"; }, kOwn, true, false,
       DescriptionError::NotOwner},
      {"owner without manageUi",
       [](ChatInfo& i) {
         i.permissions = {{"canPost", "member"}};
       },
       kOwn, true, false, DescriptionError::NoManageUiRight},
      {"manageUi for members",
       [](ChatInfo& i) {
         i.permissions = {{"manageUi", "member"}};
       },
       kOwn, true, false, DescriptionError::Allowed},
  };
  for (const Case& c : cases) {
    ChatInfo info = owned_group();
    c.change(info);
    EXPECT_EQ(check_description_edit(info, c.own, c.confirmed, c.lock), c.expected) << c.name;
  }
}

TEST(DescriptionErrorText, EveryRefusalHasItsOwnTextAndTheRefusalsReadAsShown) {
  std::set<std::string_view> seen;
  // Codes 0 to 11 are the refusals; Allowed lies outside them, as its text is empty. The bound is
  // fixed here, so a refusal with a higher code needs it raised to be covered.
  for (int code = 0; code <= 11; ++code) {
    const auto text = description_error_text(static_cast<DescriptionError>(code));
    EXPECT_FALSE(text.empty()) << code;
    // insert reports false in second when the text is already in the set, which means two refusals
    // share it.
    EXPECT_TRUE(seen.insert(text).second) << code;
  }
  EXPECT_EQ(description_error_text(DescriptionError::LockMode), "Режим --lock-dialog: описание недоступно");
  EXPECT_EQ(description_error_text(DescriptionError::NoManageUiRight), "Нет подтверждённого права manageUi");
  EXPECT_EQ(description_error_text(DescriptionError::NotOwner),
            "Изменять описание может только владелец группы");
  EXPECT_EQ(description_error_text(DescriptionError::Allowed), "");
}

}  // namespace
}  // namespace qov
