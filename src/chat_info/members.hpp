#pragma once
// The member list of a chat: pages of "im.v2.Chat.Member.tail" and the plain user list of
// "im.dialog.users.list".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_result.hpp"
#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

struct ChatMember {
  std::int64_t user_id = 0;
  std::string name;
  std::string role = "member";  // as the portal names it
  bool hidden = false;
  std::string avatar;
  std::string color;
  std::string work_position;
  friend bool operator==(const ChatMember&, const ChatMember&) = default;
};

struct MemberPage {
  std::vector<ChatMember> members;
  std::optional<std::string> next_cursor;
  friend bool operator==(const MemberPage&, const MemberPage&) = default;
};

inline constexpr std::int64_t kMemberPageSize = 100;
inline constexpr int kMaxMemberPages = 5;
inline constexpr std::size_t kMaxMembers = 500;

// Users of the page with their roles and hidden flags from "relations"; each user once.
MemberPage read_member_page(const Json& result);
// "owner" for the owner, "member" for everyone else; duplicates are kept.
std::vector<ChatMember> members_from_users(const std::vector<User>& users, std::int64_t owner_id);

// The members page by page from "im.v2.Chat.Member.tail": at most 5 pages and 500 members, each
// user once at its first place; `next_cursor` is set when the list is incomplete. A failing page
// fails the whole fetch.
ApiResult<MemberPage> fetch_chat_members(PortalClient& client, std::string_view dialog_id);

}  // namespace qov
