/*
 * Builds member lists from two reply shapes. A member page keeps users and their roles in separate
 * arrays, which read_member_page joins by user id; fetch_chat_members follows the cursors from
 * page to page and merges the results. The plain user list carries no roles, so members_from_users
 * derives them from the owner's id.
 */
#include "chat_info/members.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/message_replies.hpp"

namespace qov {
namespace {

// An empty role means the entry named none; read_member_page then uses "member".
struct Relation {
  std::optional<std::string> role;
  bool hidden = false;
};

ChatMember member_of(const User& u, std::string role, bool hidden) {
  return ChatMember{u.id, u.name, std::move(role), hidden, u.avatar, u.color, u.work_position};
}

}  // namespace

MemberPage read_member_page(const Json& r) {
  // Stands in for a missing "users" member, because read_user_list needs a value to refer to.
  static const Json kNull;
  const Json* users_value = json_member(r, "users");
  const std::vector<User> users = read_user_list(users_value ? *users_value : kNull);

  std::unordered_map<std::int64_t, Relation> relations;
  if (const Json* rel = json_member(r, "relations"); rel && rel->is_array()) {
    for (const Json& e : *rel) {
      auto id = json_i64(e, {"userId", "user_id", "id"});
      if (!id) continue;
      // Repeated entries for one id share this record. A later role replaces the earlier one and a
      // missing role keeps it, but the hidden flag is always that of the last entry.
      Relation& entry = relations[*id];
      if (auto role = json_str(e, {"role"})) entry.role = std::move(role);
      entry.hidden = json_bool(e, {"isHidden", "is_hidden"});
    }
  }

  MemberPage page;
  std::unordered_set<std::int64_t> seen;
  for (const User& u : users) {
    // The first occurrence wins and the order of "users" is kept. Relations without a matching
    // user add nobody.
    if (!seen.insert(u.id).second) continue;
    auto it = relations.find(u.id);
    if (it == relations.end()) {
      page.members.push_back(member_of(u, "member", false));
    } else {
      page.members.push_back(member_of(u, it->second.role.value_or("member"), it->second.hidden));
    }
  }
  page.next_cursor = json_str(r, {"nextCursor", "next_cursor"});
  return page;
}

std::vector<ChatMember> members_from_users(const std::vector<User>& users, std::int64_t owner_id) {
  std::vector<ChatMember> out;
  out.reserve(users.size());
  for (const User& u : users) out.push_back(member_of(u, u.id == owner_id ? "owner" : "member", false));
  return out;
}

ApiResult<MemberPage> fetch_chat_members(PortalClient& client, std::string_view dialog_id) {
  MemberPage out;
  // Spans all pages, since read_member_page removes repeats only within its own page.
  std::unordered_set<std::int64_t> seen;
  std::optional<std::string> cursor;
  for (int pages = 1;; ++pages) {
    Json params{{"dialogId", dialog_id}, {"limit", kMemberPageSize}};
    if (cursor) params["cursor"] = *cursor;
    auto r = call_method(client, "im.v2.Chat.Member.tail", std::move(params));
    if (!r) return std::unexpected(std::move(r.error()));
    MemberPage page = read_member_page(*r);
    for (ChatMember& m : page.members) {
      if (seen.insert(m.user_id).second) out.members.push_back(std::move(m));
    }
    // Without a cursor the portal has no more pages. At the member limit the cursor is handed to
    // the caller instead of being followed.
    if (!page.next_cursor || out.members.size() >= kMaxMembers) {
      if (out.members.size() > kMaxMembers) out.members.resize(kMaxMembers);
      out.next_cursor = std::move(page.next_cursor);
      return out;
    }
    cursor = std::move(page.next_cursor);
    // Bounds the number of requests even when pages are short or repeat users, so a portal that
    // keeps sending cursors cannot hold the worker here.
    if (pages == kMaxMemberPages) {
      out.next_cursor = std::move(cursor);
      return out;
    }
  }
}

}  // namespace qov
