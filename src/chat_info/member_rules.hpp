#pragma once
// Whether members may be added to or excluded from a group chat. Pure functions over a ChatInfo
// and its member list, shared by the application (which refuses early and explains) and the
// worker (which checks every member command again against its own copy before calling the portal).
//
// The rules read `kind` as the chat's type and `portal_type` as its entity type.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "chat_info/chat_info.hpp"
#include "chat_info/member_ref.hpp"
#include "chat_info/members.hpp"

namespace qov {

// One byte: 0..20 refuse, 255 allows. The rules below produce 0..17; 18 and 19 are the member
// editor's, 20 the worker's.
enum class MembersError : std::uint8_t {
  LockMode = 0,
  SignInRequired = 1,
  ChatNotOpen = 2,
  PersonalDialog = 3,
  NotGroup = 4,
  ReadOnly = 5,
  Archived = 6,
  MembersNotLoaded = 7,
  MembersIncomplete = 8,
  NoRight = 9,
  EmptySelection = 10,
  InvalidMember = 11,
  DuplicateMember = 12,
  SelfTarget = 13,
  OwnerProtected = 14,
  AlreadyMember = 15,
  NotMember = 16,
  ChangedSinceConfirmation = 17,
  NotConfirmed = 18,
  InProgress = 19,
  AlreadyDone = 20,
  Allowed = 255,
};

// The fixed text of a refusal; empty for Allowed.
std::string_view members_error_text(MembersError code);

// Trimmed, A-Z folded: "none" -1, "guest" 0, "member" 1, "manager" 2, "owner"/"admin" 3; any other
// text, the empty one included, has no rank.
std::optional<std::int32_t> role_rank(std::string_view role);

// False for a personal dialog (either type "user" or "private"), for a dialog id without a chat
// id, and when neither type is given.
bool is_group_chat(const ChatInfo& info);

// The permission under `name` (else `second_name`) names the lowest role allowed; without an entry,
// or with an empty map, only owner and admin. An own role outside the rank table never has a right.
bool has_chat_right(const ChatInfo& info, std::string_view name, std::string_view second_name);

MembersError validate_member_management(const ChatInfo& info, bool loaded, bool complete, bool lock);

MembersError validate_member_addition(const ChatInfo& info, std::span<const ChatMember> members, bool loaded,
                                      bool complete, std::int64_t own_user_id,
                                      std::span<const MemberRef> refs, bool lock);

// Allowed only while the chat still has `confirmed_title` and the member the name it had when the
// user asked (both compared trimmed).
MembersError validate_member_removal(const ChatInfo& info, std::span<const ChatMember> members, bool loaded,
                                     bool complete, std::int64_t own_user_id, const MemberRef& target,
                                     std::string_view confirmed_title, bool lock);

}  // namespace qov
