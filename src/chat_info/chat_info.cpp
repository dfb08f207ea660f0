/*
 * Merges up to three sources, the dialog reply, the chat-load reply and the cached row, into one
 * ChatInfo and derives from it whether the user may post. Most fields take the first source that
 * has a value, while permissions are overlaid key by key. The posting decision runs after role,
 * permissions and restrictions are filled in. A DialogInfo takes the same path: it is first turned
 * into a JSON object shaped like the dialog reply, with no chat-load reply beside it.
 */
#include "chat_info/chat_info.hpp"

#include "api/count.hpp"
#include "api/presence.hpp"
#include "chat_info/dialog_info.hpp"
#include "chat_info/member_rules.hpp"
#include "chat_info/rule_text.hpp"
#include "util/unicode.hpp"

namespace qov {
namespace {

// Start of the title made up from the dialog id when no source names the dialog.
// chat_info_from_dialog recognises a made-up title by this prefix, so both uses must share the
// constant.
constexpr std::string_view kPlaceholderTitle = "Диалог ";

using rule_text::ascii_iequals;

// The first source that gives a text; `S` may be missing.
std::optional<std::string> text_of(const Json& q, const Json* s, KeyList keys) {
  if (auto v = json_str(q, keys)) return v;
  if (s) return json_str(*s, keys);
  return std::nullopt;
}

// The "chat" object of an "im.v2.Chat.load" result, or the result itself when it looks like one.
const Json* secondary_object(const Json* reply) {
  if (!reply || !reply->is_object()) return nullptr;
  if (const Json* chat = json_object_member(*reply, "chat")) return chat;
  if (reply->contains("dialogId") || reply->contains("id")) return reply;
  return nullptr;
}

bool mute_list_holds(const Json& list, std::int64_t user_id) {
  for (const Json& e : list) {
    if (auto n = json_integer_number(e); n && *n == user_id) return true;
  }
  return false;
}

}  // namespace

PermissionMap read_permission_map(const Json* value) {
  PermissionMap out;
  if (!value || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    const Json& v = it.value();
    if (v.is_string()) {
      out.emplace(it.key(), v.get<std::string>());
    } else if (auto n = json_integer_number(v)) {
      out.emplace(it.key(), std::to_string(*n));
    }
  }
  return out;
}

RestrictionMap read_restriction_map(const Json* value) {
  RestrictionMap out;
  if (!value || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (it.value().is_boolean()) out.emplace(it.key(), it.value().get<bool>());
  }
  return out;
}

// Posting treats a role outside the rank table as a plain member.
std::int32_t permission_role_rank(std::string_view role) {
  return role_rank(role).value_or(1);
}

// A "send" restriction set to false refuses whatever the role. Otherwise missing data allows: an
// empty map, or one without a posting entry, returns true. With "manager" (2) required, a guest
// (0) is refused and an owner (3) passes.
bool compute_can_post(std::string_view role, const PermissionMap& permissions,
                      const RestrictionMap& restrictions) {
  if (auto it = restrictions.find("send"); it != restrictions.end() && !it->second) return false;
  if (permissions.empty()) return true;
  auto it = permissions.find("canPost");
  if (it == permissions.end()) it = permissions.find("can_post");
  if (it == permissions.end()) return true;
  const std::string& required = it->second;
  // Must precede the rank comparison: "none" ranks -1, so a plain member would pass it as 1 >= -1.
  if (ascii_iequals(required, "none")) return false;
  return permission_role_rank(role) >= permission_role_rank(required);
}

ChatInfo build_chat_info(std::string_view dialog_id, const Json& primary, const Json* chat_reply,
                         const std::optional<Chat>& cached, std::int64_t own_user_id) {
  // q is asked before s for single values; s is null when the chat reply is absent or has no
  // usable object.
  const Json& q = primary;
  const Json* s = secondary_object(chat_reply);
  ChatInfo info;
  info.dialog_id = std::string(dialog_id);

  info.portal_type = text_of(q, s, {"type"}).value_or("chat");
  info.kind = info.portal_type == "user" || info.portal_type == "private" ? "user" : info.portal_type;

  if (auto t = text_of(q, s, {"name", "title"})) {
    info.title = std::move(*t);
  } else if (cached && !is_blank(cached->title)) {
    info.title = cached->title;
  } else {
    info.title = std::string(kPlaceholderTitle) + std::string(dialog_id);
  }

  info.description = text_of(q, s, {"description"}).value_or("");

  if (auto o = json_i64(q, {"owner", "owner_id"})) {
    info.owner_id = *o;
  } else if (s) {
    info.owner_id = json_i64(*s, {"owner", "ownerId"}).value_or(0);
  }

  info.role = text_of(q, s, {"role"}).value_or("");

  info.permissions = read_permission_map(json_member(q, "permissions"));
  if (s) {
    // Here the chat-load reply wins, but per key: a "canPost" in both takes its value, while keys
    // found only in the dialog reply stay.
    for (auto& [k, v] : read_permission_map(json_member(*s, "permissions"))) info.permissions[k] = v;
  }
  info.restrictions = read_restriction_map(json_member(q, "restrictions"));

  // Guest count and archived state are read from this reply alone; without it they stay 0 and
  // false.
  if (s) {
    info.guest_count = positive_count(json_i64(*s, {"guestCount", "guest_count"}));
    info.archived = json_bool(*s, {"isArchived", "is_archived"});
  }

  // A list that is present decides even when empty, which means not muted. The cached flag counts
  // only when no array was sent.
  const Json* mute_list = s ? json_member(*s, "muteList") : nullptr;
  if (mute_list && mute_list->is_array()) {
    info.muted = mute_list_holds(*mute_list, own_user_id);
  } else {
    info.muted = cached && cached->muted;
  }

  if (auto id = json_i64(q, {"id", "chat_id"})) {
    info.chat_id = *id;
  } else if (auto sid = s ? json_i64(*s, {"id", "chatId"}) : std::nullopt) {
    info.chat_id = *sid;
  } else {
    // 0 stands for an unknown chat id, and check_description_edit refuses it as a chat that is not
    // open.
    info.chat_id = cached ? cached->chat_id : 0;
  }
  info.pinned = cached && cached->pinned;

  info.member_count = 0;
  // Needs the role, permissions and restrictions set above; computed earlier, it would see empty
  // maps and allow posting.
  info.can_post = compute_can_post(info.role, info.permissions, info.restrictions);
  info.read_only = !info.can_post;

  // Presence is read from the whole reply, not from the object picked out as s.
  if (info.kind == "user" && chat_reply) info.presence = reply_dialog_presence(*chat_reply, dialog_id);
  return info;
}

ChatInfo chat_info_from_dialog(const DialogInfo& dialog, const std::optional<Chat>& cached) {
  Json permissions = Json::object();
  for (const auto& [k, v] : dialog.permissions) permissions[k] = v;
  Json restrictions = Json::object();
  for (const auto& [k, v] : dialog.restrictions) restrictions[k] = v;
  // The keys must be ones build_chat_info looks up in its primary object; a differently named key
  // would be ignored there.
  const Json primary = {
      {"id", dialog.chat_id},
      {"name", dialog.title},
      {"description", dialog.description},
      {"owner", dialog.owner_id},
      {"role", dialog.role},
      {"type", dialog.type},
      {"permissions", std::move(permissions)},
      {"restrictions", std::move(restrictions)},
  };
  // The user id can be 0 because it serves only the mute list, which needs a chat reply. The muted
  // flag therefore comes from the cached row.
  ChatInfo info = build_chat_info(dialog.dialog_id, primary, nullptr, cached, 0);

  // build_chat_info prefers the dialog's own title to the cached one, so a blank or made-up title
  // that came in with the dialog is replaced here.
  if (cached && !is_blank(cached->title)) {
    const bool placeholder = info.title.size() >= kPlaceholderTitle.size() &&
                             std::string_view(info.title).starts_with(kPlaceholderTitle);
    if (is_blank(info.title) || placeholder) info.title = cached->title;
  }
  return info;
}

}  // namespace qov
