/*
 * Turns one entry of the recent list into a Chat, filling each field from the first source that
 * has it: the entry itself, then its nested "user" or "chat" object. Absent parts leave defaults
 * instead of failing. The kind is read early because the title, the preview's author name and the
 * presence depend on whether the dialog is personal.
 */
#include "api/recent_items.hpp"

#include <algorithm>
#include <limits>

#include "api/presence.hpp"
#include "util/unicode.hpp"

namespace qov {
namespace {

// Counts above the 32-bit range are shown as the largest count rather than wrapping round.
std::uint32_t clamp_count(std::int64_t n) {
  // Zero and negatives give 0; 5000000000 gives 4294967295.
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string> avatar_of(const Json* value) {
  const Json* a = value ? json_member(*value, "avatar") : nullptr;
  if (!a) return std::nullopt;
  if (a->is_string()) {
    const auto& s = a->get_ref<const std::string&>();
    if (!s.empty()) return s;
    // An empty text counts as no avatar, so the caller's loop moves on to the next source.
    return std::nullopt;
  }
  if (a->is_object()) return json_str(*a, {"url", "src", "image"});
  return std::nullopt;
}

bool has_value(const Json* v) {
  return v && !v->is_null();
}

}  // namespace

Chat parse_recent_item(const Json& item) {
  // A null value stands in for an absent "user" or "chat", so the lookups below need no pointer
  // test.
  static const Json kNone;
  const Json* user = json_object_member(item, "user");
  const Json* chat_v = json_object_member(item, "chat");
  const Json* message = json_object_member(item, "message");
  const Json& user_j = user ? *user : kNone;
  const Json& chat_j = chat_v ? *chat_v : kNone;

  Chat c;
  // A missing id gives an empty dialog_id here, not an error; dropping such chats is left to the
  // code that gathers them.
  c.dialog_id = json_str(item, {"id", "dialog_id", "dialogId"}).value_or("");
  c.kind = json_str(item, {"type"}).value_or("chat");
  const bool personal = c.kind == "user";

  // A blank title on the entry is treated as missing. The user's name is considered only in a
  // personal dialog, and the last resort is built from the chat number, "Чат 0" when there is
  // none.
  if (auto t = json_str(item, {"title"}); t && !is_blank(*t))
    c.title = std::move(*t);
  else if (auto n = json_str(chat_j, {"name", "title"}))
    c.title = std::move(*n);
  else if (auto un = personal ? json_str(user_j, {"name"}) : std::nullopt)
    c.title = std::move(*un);
  else
    c.title = "Чат " + std::to_string(json_i64(item, {"chat_id"}).value_or(0));

  for (const Json* v : {&item, user, chat_v}) {
    if (auto a = avatar_of(v)) {
      c.avatar = std::move(*a);
      break;
    }
  }

  std::optional<std::string> color;
  if (const Json* a = json_object_member(item, "avatar")) color = json_str(*a, {"color"});
  if (!color) color = json_str(user_j, {"color"});
  if (!color) color = json_str(chat_j, {"color"});
  c.color = color.value_or("");

  // "counter" wins even when it is 0; "unread" is consulted only without it. A boolean "unread" is
  // no count and is read below as the unread mark.
  if (auto counter = json_i64(item, {"counter"})) {
    c.unread = clamp_count(*counter);
  } else if (const Json* u = json_member(item, "unread")) {
    if (auto n = json_integer_number(*u))
      c.unread = clamp_count(*n);
    else if (u->is_number_unsigned())  // above the signed range, still a positive integer
      c.unread = std::numeric_limits<std::uint32_t>::max();
  }

  c.unread_marked = json_bool(item, {"unread_marked", "unreadMarked"});
  if (!c.unread_marked) {
    if (const Json* u = json_member(item, "unread"); u && u->is_boolean()) c.unread_marked = u->get<bool>();
  }

  if (message) {
    MessagePreview p;
    p.id = json_i64(*message, {"id"}).value_or(0);
    p.text = json_str(*message, {"text"}).value_or("");
    p.author_id = json_i64(*message, {"author_id", "authorId"}).value_or(0);
    // Outside personal dialogs the entry's "user" supplies the author's name; in a personal one
    // the preview's name is left at its default.
    if (!personal) p.author_name = json_str(user_j, {"name"}).value_or("");
    p.date = date_text_ms(json_str(*message, {"date"}));
    const Json* file = json_member(*message, "file");
    // An empty text under "file" does not count as a file, while an attachment or sticker sets the
    // flag whenever it is present and not null.
    p.has_file = (has_value(file) && !(file->is_string() && file->get_ref<const std::string&>().empty())) ||
                 has_value(json_member(*message, "attach")) || has_value(json_member(*message, "sticker"));
    c.last_message = std::move(p);
  }

  c.date_last_activity = date_text_ms(json_str(item, {"date_last_activity", "dateLastActivity"}));
  c.pinned = json_bool(item, {"pinned"});
  c.muted = json_bool(item, {"muted"});
  // Consulted only when "muted" did not already say so. What counts is that mute_list is an object
  // with entries; their keys and values are not read.
  if (!c.muted && chat_v) {
    const Json* mute_list = json_member(*chat_v, "mute_list");
    c.muted = mute_list && mute_list->is_object() && !mute_list->empty();
  }
  c.marked_id = json_i64(item, {"marked_id", "markedId"});
  c.last_read_message_id = json_i64(item, {"last_read_message_id", "lastReadMessageId"});
  c.chat_id = json_i64(item, {"chat_id", "chatId"}).value_or(0);

  if (personal && user) {
    // read_user_presence compares the ids, so a "user" object that is not the dialog's partner
    // leaves the presence unset.
    if (auto uid = decimal_integer_text(c.dialog_id)) c.presence = read_user_presence(*user, *uid);
  }
  return c;
}

}  // namespace qov
