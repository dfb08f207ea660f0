/*
 * Table-driven checks of the rules that decide whether the signed-in user may add or remove chat
 * members. Role ranks, permission entries and the group test are pinned alone first, then the
 * validators, which answer with a single MembersError. Rows start from a fresh group() and change
 * only what they are about. Because a validator reports one code even when several rules are
 * broken, the rows also fix the order in which the rules are applied.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chat_info/member_rules.hpp"

namespace qov {
namespace {

// This id equals kOwner, so by default the caller is also the owner. A target with id 1 then
// breaks two rules at once, and the removal row for it expects SelfTarget. To reach OwnerProtected
// through the owner id, a case needs a different caller or a different owner_id.
constexpr std::int64_t kOwn = 1;
constexpr std::int64_t kOwner = 1;

// A plain group of which the signed-in user (1) is the owner, confirmed and complete.
ChatInfo group() {
  // The permission map is left empty, so rights here come from the owner role alone. A case that
  // sets another role must also supply an entry, or it is refused for lack of rights.
  ChatInfo info;
  info.dialog_id = "chat10";
  info.chat_id = 10;
  info.kind = "chat";
  info.portal_type = "chat";
  info.role = "owner";
  info.owner_id = kOwner;
  info.title = "Team";
  info.read_only = false;
  info.can_post = true;
  return info;
}

ChatMember member(std::int64_t id, const char* name, const char* role) {
  ChatMember m;
  m.user_id = id;
  m.name = name;
  m.role = role;
  return m;
}

std::vector<ChatMember> members() {
  // Two entries are irregular on purpose: user 6 has spaces around the name, and user 7 holds the
  // owner role in capitals without being the chat's owner_id. The removal rows depend on both.
  return {member(kOwner, "Owner", "owner"), member(5, "Ann", "member"), member(6, " Bob ", "manager"),
          member(7, "Cy", "OWNER")};
}

// Ranks run from none (-1) through guest, member and manager to 3, which owner and admin share. An
// unknown or blank role yields nullopt rather than -1, so it stays distinct from "none". Trimming
// also covers the no-break space, and a match needs the whole word: "ownerx" has no rank.
TEST(RoleRank, TrimsFoldsAsciiAndLeavesUnknownRolesWithoutRank) {
  struct Case {
    const char* role;
    std::optional<std::int32_t> rank;
  } cases[] = {{" Manager ", 2},
               {"none", -1},
               {"GUEST", 0},
               {"member", 1},
               {"owner", 3},
               {"Admin", 3},
               {"\u00a0owner\t", 3},
               {"", std::nullopt},
               {"   ", std::nullopt},
               {"boss", std::nullopt},
               {"ownerx", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(role_rank(c.role), c.rank) << "'" << c.role << "'";
}

// With an entry present, the role's rank must reach the entry's rank: manager (2) passes "member"
// (1), while member (1) fails "manager" (2). "none" is an exception to that comparison, since the
// owner's 3 would otherwise beat -1. A role or an entry without a rank refuses, and an entry for
// some other right counts as absent.
TEST(HasChatRight, AbsentEntryAllowsOnlyOwnerAndAdminAndNoneDeniesEveryone) {
  struct Case {
    const char* role;
    PermissionMap map;
    bool allowed;
  } cases[] = {
      {"owner", {}, true},
      {"admin", {}, true},
      {"manager", {}, false},
      {"owner", {{"canPost", "member"}}, true},
      {"manager", {{"canPost", "member"}}, false},
      {"manager", {{"manageUsersAdd", "member"}}, true},
      {"member", {{"manageUsersAdd", "manager"}}, false},
      {"owner", {{"manageUsersAdd", "none"}}, false},
      {"owner", {{"manageUsersAdd", "NONE"}}, false},
      {"member", {{"manage_users_add", "member"}}, true},
      {"member", {{"manageUsersAdd", "manager"}, {"manage_users_add", "member"}}, false},
      {"guest", {{"manageUsersAdd", "guest"}}, true},
      {"none", {{"manageUsersAdd", "guest"}}, false},
      {"member", {{"manageUsersAdd", "boss"}}, false},
      {"member", {{"manageUsersAdd", "5"}}, false},
      {"boss", {{"manageUsersAdd", "guest"}}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    ChatInfo info = group();
    info.role = c.role;
    info.permissions = c.map;
    // The camel-case key is given first and wins when both spellings are in the map: with
    // "manager" under it and "member" under the other, a member is refused.
    EXPECT_EQ(has_chat_right(info, "manageUsersAdd", "manage_users_add"), c.allowed)
        << "role '" << c.role << "' with " << c.map.size() << " entries";
  }
}

// Either type field is enough to make the chat personal, even if the other says "chat". One of
// them may be blank, but not both. A zero chat id matters only when the dialog id is not blank.
TEST(IsGroupChat, PersonalTypesTrimmedAnyCaseAndMissingChatIdAreNoGroup) {
  struct Case {
    const char* dialog_id;
    std::int64_t chat_id;
    const char* kind;
    const char* portal_type;
    bool group;
  } cases[] = {
      {"chat10", 10, "chat", "chat", true},
      {"chat10", 10, "open", "open", true},
      {"chat10", 0, "chat", "chat", false},
      {"", 0, "chat", "chat", true},  // no dialog id: the chat id is not asked for
      {"  ", 0, "chat", "chat", true},
      {"chat10", 10, " User ", " User ", false},
      {"chat10", 10, "user", "private", false},
      {"chat10", 10, "chat", " PRIVATE", false},
      {"chat10", 10, "chat", "user", false},
      {"chat10", 10, "Private", "chat", false},
      {"chat10", 10, "", "chat", true},
      {"chat10", 10, "chat", "", true},
      {"chat10", 10, " ", "", false},
  };
  for (const Case& c : cases) {
    ChatInfo info = group();
    info.dialog_id = c.dialog_id;
    info.chat_id = c.chat_id;
    info.kind = c.kind;
    info.portal_type = c.portal_type;
    EXPECT_EQ(is_group_chat(info), c.group)
        << "'" << c.dialog_id << "' " << c.chat_id << " '" << c.kind << "' '" << c.portal_type << "'";
  }
}

// The not-loaded flag in the read-only and archived rows shows that the chat's state is checked
// before the member list. The personal-dialog step ignores case but does not trim, so " user"
// passes it and is stopped by the later group test as NotGroup. A blank dialog id is ChatNotOpen
// here, although is_group_chat accepts it.
TEST(ValidateMemberManagement, FirstFailingStepWinsInTheOrderOfTheRules) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the rows must stay without captures to convert
    // to it.
    void (*change)(ChatInfo&);
    bool loaded;
    bool complete;
    bool lock;
    MembersError expected;
  } cases[] = {
      {"everything wrong but lock first", [](ChatInfo& i) { i = ChatInfo{}; }, false, false, true,
       MembersError::LockMode},
      {"no chat id", [](ChatInfo& i) { i.chat_id = 0; }, true, true, false, MembersError::ChatNotOpen},
      {"blank dialog id", [](ChatInfo& i) { i.dialog_id = " "; }, true, true, false,
       MembersError::ChatNotOpen},
      {"type user", [](ChatInfo& i) { i.kind = "USER"; }, true, true, false, MembersError::PersonalDialog},
      {"type private", [](ChatInfo& i) { i.kind = "private"; }, true, true, false,
       MembersError::PersonalDialog},
      {"entity private", [](ChatInfo& i) { i.portal_type = "Private"; }, true, true, false,
       MembersError::PersonalDialog},
      {"type user after a space", [](ChatInfo& i) { i.kind = i.portal_type = " user"; }, true, true, false,
       MembersError::NotGroup},
      {"no types", [](ChatInfo& i) { i.kind = i.portal_type = ""; }, true, true, false,
       MembersError::NotGroup},
      {"read-only", [](ChatInfo& i) { i.read_only = true; }, false, false, false, MembersError::ReadOnly},
      {"archived", [](ChatInfo& i) { i.archived = true; }, false, false, false, MembersError::Archived},
      {"not loaded", [](ChatInfo&) {}, false, true, false, MembersError::MembersNotLoaded},
      {"incomplete", [](ChatInfo&) {}, true, false, false, MembersError::MembersIncomplete},
      {"allowed", [](ChatInfo&) {}, true, true, false, MembersError::Allowed},
  };
  for (const Case& c : cases) {
    ChatInfo info = group();
    c.change(info);
    EXPECT_EQ(validate_member_management(info, c.loaded, c.complete, c.lock), c.expected) << c.name;
  }
}

// Refs are compared by id, so "X" and "X again" with id 9 are duplicates. The owner row signs in
// as user 2 because user 1 would get SelfTarget. That owner is also in the member list, which
// shows that OwnerProtected comes before AlreadyMember. An own id of 0 means signed out.
TEST(ValidateMemberAddition, RefsAreCheckedInOrderAndTheFirstBadOneDecides) {
  struct Case {
    const char* name;
    const char* role;
    std::int64_t own;
    std::vector<MemberRef> refs;
    MembersError expected;
  } cases[] = {
      {"manager without an entry", "manager", kOwn, {{"X", 9}}, MembersError::NoRight},
      {"signed out", "owner", 0, {{"X", 9}}, MembersError::SignInRequired},
      {"nothing chosen", "owner", kOwn, {}, MembersError::EmptySelection},
      {"zero id", "owner", kOwn, {{"X", 9}, {"Z", 0}}, MembersError::InvalidMember},
      {"self before a duplicate",
       "owner",
       kOwn,
       {{"Me", kOwn}, {"X", 9}, {"X", 9}},
       MembersError::SelfTarget},
      {"the owner", "admin", 2, {{"O", kOwner}}, MembersError::OwnerProtected},
      {"same id twice", "owner", kOwn, {{"X", 9}, {"X again", 9}}, MembersError::DuplicateMember},
      {"already in", "owner", kOwn, {{"X", 9}, {"Ann", 5}}, MembersError::AlreadyMember},
      {"two new users", "owner", kOwn, {{"X", 9}, {"Y", 10}}, MembersError::Allowed},
  };
  const auto list = members();
  for (const Case& c : cases) {
    ChatInfo info = group();
    info.role = c.role;
    EXPECT_EQ(validate_member_addition(info, list, true, true, c.own, c.refs, false), c.expected) << c.name;
  }
  ChatInfo info = group();
  // Two rules are broken here, an incomplete list and an empty selection. The list state must be
  // reported, as the general management checks come before those on the refs.
  EXPECT_EQ(validate_member_addition(info, list, true, false, kOwn, {}, false),
            MembersError::MembersIncomplete);
}

// The target's name and the title stand for what was confirmed, and both are compared with the
// current values after trimming: "Bob" still matches " Bob ", but "Anna" does not match "Ann". The
// first row also shows that removal reads the delete entry, not the add entry.
TEST(ValidateMemberRemoval, OwnerInAnyCaseIsProtectedAndChangedNamesNeedNewConfirmation) {
  struct Case {
    const char* name;
    std::vector<ChatMember> list;
    MemberRef target;
    const char* title;
    PermissionMap map;
    MembersError expected;
  } cases[] = {
      {"owner above a manager-level delete right",
       members(),
       {"Ann", 5},
       "Team",
       {{"manageUsersDelete", "manager"}, {"manageUsersAdd", "member"}},
       MembersError::Allowed},
      {"delete right none",
       members(),
       {"Ann", 5},
       "Team",
       {{"manageUsersDelete", "none"}},
       MembersError::NoRight},
      {"zero id", members(), {"Ann", 0}, "Team", {}, MembersError::InvalidMember},
      {"self", members(), {"Owner", kOwn}, "Team", {}, MembersError::SelfTarget},
      {"no members", {}, {"Ann", 5}, "Team", {}, MembersError::NotMember},
      {"stored owner role in capitals", members(), {"Cy", 7}, "Team", {}, MembersError::OwnerProtected},
      {"not a member", members(), {"Dan", 8}, "Team", {}, MembersError::NotMember},
      {"title changed", members(), {"Ann", 5}, "Team 2", {}, MembersError::ChangedSinceConfirmation},
      {"title differs only by spaces", members(), {"Ann", 5}, "  Team ", {}, MembersError::Allowed},
      {"name changed", members(), {"Anna", 5}, "Team", {}, MembersError::ChangedSinceConfirmation},
      {"name differs only by spaces", members(), {"Bob", 6}, "Team", {}, MembersError::Allowed},
  };
  for (const Case& c : cases) {
    ChatInfo info = group();
    info.permissions = c.map;
    EXPECT_EQ(validate_member_removal(info, c.list, true, true, kOwn, c.target, c.title, false), c.expected)
        << c.name;
  }
  // The owner id names someone else: a member stored as "owner" is still protected, and the id
  // named as owner is protected before the member list is looked at.
  ChatInfo info = group();
  info.owner_id = 99;
  EXPECT_EQ(validate_member_removal(info, members(), true, true, kOwn, {"Cy", 7}, "Team", false),
            MembersError::OwnerProtected);
  EXPECT_EQ(validate_member_removal(info, {}, true, true, kOwn, {"Boss", 99}, "Team", false),
            MembersError::OwnerProtected);
  // A plain member without an entry has no delete right, so this call breaks two rules, and lock
  // mode must be the one reported.
  info.role = "member";
  EXPECT_EQ(validate_member_removal(info, members(), true, true, kOwn, {"Ann", 5}, "Team", true),
            MembersError::LockMode);
}

TEST(MembersErrorText, EveryRefusalHasItsOwnTextAndAllowedHasNone) {
  // The set keeps views, not copies, so the texts must outlive the call that returned them.
  std::set<std::string_view> seen;
  // Refusal codes run without gaps from 0 to 20. A new refusal needs this bound raised, or its
  // text goes unchecked.
  for (int code = 0; code <= 20; ++code) {
    const auto text = members_error_text(static_cast<MembersError>(code));
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_TRUE(seen.insert(text).second) << code;
  }
  EXPECT_EQ(members_error_text(MembersError::LockMode),
            "Режим --lock-dialog: управление участниками недоступно");
  EXPECT_EQ(members_error_text(MembersError::InvalidMember), "Некорректный участник");
  EXPECT_EQ(members_error_text(MembersError::AlreadyDone), "Операция уже выполнена или выполняется");
  EXPECT_EQ(members_error_text(MembersError::Allowed), "");
  // Being far above the refusal codes keeps the one empty text out of the loop's range.
  EXPECT_EQ(static_cast<int>(MembersError::Allowed), 255);
}

}  // namespace
}  // namespace qov
