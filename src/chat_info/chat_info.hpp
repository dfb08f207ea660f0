#pragma once
// The merged description of one dialog that the information panel, the member rules and the
// description rules read, and the posting decision made from the portal's permissions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

struct DialogInfo;

// Keyed as the portal spells them ("canPost", "manageUsersAdd", ...); the value is the lowest role
// allowed, or "none".
using PermissionMap = std::map<std::string, std::string>;
using RestrictionMap = std::map<std::string, bool>;  // e.g. "send"

struct ChatInfo {
  std::optional<UserPresence> presence;  // partner of a personal dialog
  std::string dialog_id;
  std::string title;
  std::string description;
  std::string kind;         // portal type with "private" folded to "user"
  std::string portal_type;  // as sent; "chat" when none
  std::string role;         // own role as the portal names it; empty when none
  PermissionMap permissions;
  RestrictionMap restrictions;
  std::int64_t chat_id = 0;
  std::int64_t owner_id = 0;
  std::uint32_t member_count = 0;  // members loaded with this information
  std::uint32_t guest_count = 0;
  bool can_post = false;
  bool read_only = true;  // always !can_post
  bool archived = false;
  bool muted = false;
  bool pinned = false;
  friend bool operator==(const ChatInfo&, const ChatInfo&) = default;
};

// An object's string members as they are and its integer members in decimal; other members and
// any value that is no object give nothing.
PermissionMap read_permission_map(const Json* value);
inline PermissionMap read_permission_map(const Json& value) {
  return read_permission_map(&value);
}
// The boolean members of an object; other members are skipped.
RestrictionMap read_restriction_map(const Json* value);

// Trimmed, ASCII-lower-cased: "none" -1, "guest" 0, "" and any unknown role 1, "manager" 2,
// "owner" and "admin" 3.
std::int32_t permission_role_rank(std::string_view role);
bool compute_can_post(std::string_view role, const PermissionMap& permissions,
                      const RestrictionMap& restrictions);

// `primary` is the "im.dialog.get" result (or the object `chat_info_from_dialog` makes),
// `chat_reply` the "im.v2.Chat.load" result, `cached` the dialog's cache row. Never fails.
ChatInfo build_chat_info(std::string_view dialog_id, const Json& primary, const Json* chat_reply,
                         const std::optional<Chat>& cached, std::int64_t own_user_id);

// The quick information made while a dialog opens; a cached title replaces a blank or
// placeholder one.
ChatInfo chat_info_from_dialog(const DialogInfo& info, const std::optional<Chat>& cached);

}  // namespace qov
