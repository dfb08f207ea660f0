/*
 * Reads presence out of portal JSON and accepts it only for the user asked about. For a dialog,
 * the partner's id comes from the dialog id, and the reply's users are tried one by one until
 * read_user_presence accepts one; chat_dialog_presence applies the same ownership rule to presence
 * already stored in a chat. Missing or mismatched data gives none, not an error. A separate pass
 * gathers the ids of unread chats.
 */
#include "api/presence.hpp"

#include <unordered_set>

#include "util/unicode.hpp"

namespace qov {
namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and UTF-8 sequences
// pass through intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A JSON integer within range or an integer text; booleans do not count.
std::optional<std::int64_t> integer_or_text(const Json* v) {
  if (!v) return std::nullopt;
  if (auto n = json_integer_number(*v)) return n;
  if (v->is_string()) return decimal_integer_text(v->get_ref<const std::string&>());
  return std::nullopt;
}

// An absent or non-string member passes; a string must be "user" or "private" in any ASCII case.
bool personal_kind_or_absent(const Json& chat, std::string_view key) {
  const Json* v = json_member(chat, key);
  if (!v || !v->is_string()) return true;
  std::string t = ascii_lower(v->get_ref<const std::string&>());
  return t == "user" || t == "private";
}

}  // namespace

std::uint8_t parse_user_status(std::string_view text) {
  static constexpr std::string_view kNames[] = {"offline", "online", "mobile-online", "away",
                                                "idle",    "dnd",    "break"};
  std::string t = ascii_lower(trim_white_space(text));
  // The index in kNames is the returned code, so reordering the names would change the codes.
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (t == kNames[i]) return static_cast<std::uint8_t>(i);
  return kPresenceNone;
}

std::optional<std::int64_t> read_last_activity(const Json& user) {
  if (!user.is_object()) return std::nullopt;
  for (std::string_view key : {"lastActivityDate", "last_activity_date"}) {
    const Json* v = json_member(user, key);
    if (!v || !v->is_string()) continue;
    std::int64_t ms = date_text_ms(trim_white_space(v->get_ref<const std::string&>()));
    // A date that yields zero or less is passed over, which still gives the second key its chance.
    if (ms > 0) return ms;
  }
  return std::nullopt;
}

std::optional<UserPresence> read_user_presence(const Json& user, std::int64_t expected) {
  if (expected <= 0 || !user.is_object()) return std::nullopt;
  auto id = integer_or_text(json_member(user, "id"));
  // Also tried when "id" is present but holds no integer.
  if (!id) id = integer_or_text(json_member(user, "ID"));
  if (!id || *id != expected) return std::nullopt;
  std::uint8_t status = kPresenceNone;
  if (const Json* s = json_member(user, "status"); s && s->is_string())
    status = parse_user_status(s->get_ref<const std::string&>());
  auto last = read_last_activity(user);
  // A matching user with nothing known gives none, so reply_dialog_presence goes on to the next
  // candidate.
  if (status == kPresenceNone && !last) return std::nullopt;
  return UserPresence{expected, status, last};
}

std::optional<UserPresence> reply_dialog_presence(const Json& reply, std::string_view dialog_id) {
  // A dialog id such as "chat12" is not an integer, so group dialogs end here.
  auto id = decimal_integer_text(dialog_id);
  if (!id || !reply.is_object()) return std::nullopt;
  if (const Json* chat = json_object_member(reply, "chat")) {
    if (!personal_kind_or_absent(*chat, "type") || !personal_kind_or_absent(*chat, "kind"))
      return std::nullopt;
    const Json* d = json_member(*chat, "dialogId");
    if (!d) d = json_member(*chat, "dialog_id");
    if (d && d->is_string() && d->get_ref<const std::string&>() != dialog_id) return std::nullopt;
  }
  const Json* users = json_member(reply, "users");
  if (!users || !(users->is_object() || users->is_array())) return std::nullopt;
  // Iterating a JSON object visits its values, so users keyed by id are read just like an array.
  for (const Json& candidate : *users) {
    if (auto p = read_user_presence(candidate, *id)) return p;
  }
  return std::nullopt;
}

std::optional<UserPresence> chat_dialog_presence(const Chat& chat) {
  if (chat.kind != "user") return std::nullopt;
  auto id = decimal_integer_text(chat.dialog_id);
  if (!id || !chat.presence) return std::nullopt;
  const UserPresence& p = *chat.presence;
  if (p.user_id != *id || (p.status == kPresenceNone && !p.last_activity)) return std::nullopt;
  return p;
}

std::vector<std::string> collect_flagged_dialog_ids(const std::vector<Chat>& chats) {
  std::vector<std::string> ids;
  // The views point into the strings of `chats`, which stay put; views into `ids` could dangle
  // when that vector grows.
  std::unordered_set<std::string_view> seen;
  for (const Chat& c : chats) {
    if (ids.size() >= kMaxFlaggedDialogIds) break;
    if (c.unread == 0 && !c.unread_marked) continue;
    if (!seen.insert(c.dialog_id).second) continue;
    ids.push_back(c.dialog_id);
  }
  return ids;
}

}  // namespace qov
