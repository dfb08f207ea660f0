/*
 * Reads the replies of single portal methods into result records, mostly giving defaults for
 * whatever is missing; `read_create_chat_reply` instead reports an unusable reply as an error. The
 * dialog and search readers share `read_dialog_message_list`, which needs the users read
 * beforehand so that it can name the authors. `RecentListing` is the one reader with state: it
 * gathers chats over several replies, with `add_page` called for each reply as long as it returns
 * true and `take` handing over the sorted result.
 */
#include "api/method_replies.hpp"

#include <limits>

#include "api/count.hpp"
#include "api/message_replies.hpp"
#include "api/ordering.hpp"
#include "api/recent_items.hpp"

namespace qov {
namespace {

// Returns a reference into `value` or to a static null, so `value` must outlive its use.
const Json& member_or_null(const Json& value, std::string_view key) {
  static const Json kNull;
  const Json* m = json_member(value, key);
  return m ? *m : kNull;
}

// Strings appear without quotes, other values as one-line JSON. The replace handler keeps `dump`
// from throwing on invalid UTF-8.
std::string compact(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The users of a dialog-messages reply, and its messages read against them.
std::vector<ChatMessage> read_dialog_message_list(const Json& reply, std::string_view dialog_id,
                                                  std::int64_t fallback_chat_id,
                                                  const std::vector<User>& users) {
  std::vector<ChatMessage> messages;
  const Json* list = json_member(reply, "messages");
  if (!list || !list->is_array()) return messages;
  const UsersById by_id = index_users(users);
  messages.reserve(list->size());
  for (const Json& e : *list) messages.push_back(read_dialog_message(e, dialog_id, fallback_chat_id, by_id));
  sort_messages_by_id(messages);
  return messages;
}

}  // namespace

// Entries are joined in key order: {"a":"x","b":{"c":1}} gives a: x; b: {"c":1}.
std::string describe_failure_map(const Json& failure_map) {
  std::string out;
  if (!failure_map.is_object()) return compact(failure_map);
  for (auto it = failure_map.begin(); it != failure_map.end(); ++it) {
    if (!out.empty()) out += "; ";
    out += it.key();
    out += ": ";
    out += compact(it.value());
  }
  return out;
}

// The order of the checks matters: a non-empty failure map hides any id in the same reply. An "id"
// that is no integer falls through to the entry of "uuidMap" under the template id that was sent.
SendReply read_send_reply(const Json& reply, std::string_view template_id) {
  SendReply out;
  if (!reply.is_object()) return out;
  if (const Json* failures = json_object_member(reply, "failureMap"); failures && !failures->empty()) {
    out.failure = describe_failure_map(*failures);
    return out;
  }
  if (const Json* id = json_member(reply, "id")) {
    if (auto n = json_integer_number(*id)) {
      out.id = n;
      return out;
    }
  }
  if (const Json* map = json_object_member(reply, "uuidMap")) {
    if (const Json* entry = json_member(*map, template_id)) out.id = json_integer_number(*entry);
  }
  return out;
}

// Keeps the reply's order and repeated ids, unlike `collect_pinned_message_ids`, which also
// filters by value.
std::vector<std::int64_t> read_pins_reply(const Json& reply) {
  std::vector<std::int64_t> ids;
  const Json* pins = json_member(reply, "pins");
  if (!pins || !pins->is_array()) return ids;
  for (const Json& e : *pins) {
    if (auto id = json_i64(e, {"messageId", "message_id"})) ids.push_back(*id);
  }
  return ids;
}

MessagePage read_dialog_messages_reply(const Json& reply, std::string_view dialog_id, std::uint32_t limit,
                                       bool keep_newest) {
  MessagePage page;
  page.dialog_id = std::string(dialog_id);
  page.chat_id = json_i64(reply, {"chat_id"}).value_or(0);
  page.users = read_user_list(member_or_null(reply, "users"));
  page.messages = read_dialog_message_list(reply, dialog_id, page.chat_id, page.users);
  // The list is already sorted by id, so the surplus is cut from the front: 53 messages with a
  // limit of 50 lose the first 3. The size test also keeps the unsigned subtraction from wrapping.
  if (keep_newest && page.messages.size() > limit) {
    page.messages.erase(page.messages.begin(),
                        page.messages.begin() + static_cast<std::ptrdiff_t>(page.messages.size() - limit));
  }
  return page;
}

MessageSearchResult read_search_reply(const Json& reply, std::int64_t chat_id) {
  MessageSearchResult out;
  out.users = read_user_list(member_or_null(reply, "users"));
  // The reply is read without a dialog id; `chat_id` fills in for messages that name no chat.
  out.messages = read_dialog_message_list(reply, "", chat_id, out.users);
  return out;
}

ReadResult read_mark_read_reply(const Json& reply) {
  ReadResult out;
  out.last_id = json_i64(reply, {"lastId", "last_id"});
  out.chat_id = json_i64(reply, {"chatId", "chat_id"}).value_or(0);
  out.counter = positive_count(json_i64(reply, {"counter"}));
  return out;
}

UploadResult read_upload_reply(const Json& reply) {
  UploadResult out;
  out.message_id = json_i64(reply, {"messageId", "message_id"});
  const Json* file = json_member(reply, "file");
  if (!file) {
    const Json* files = json_member(reply, "files");
    // Without a "file" member, the first element of "files" is used and the rest are ignored.
    if (files && files->is_array() && !files->empty()) file = &(*files)[0];
  }
  if (file) {
    FileInfo info = read_file_info(*file);
    // A file without an id is left unset, so a stored file has a nonzero id.
    if (info.id != 0) out.file = std::move(info);
  }
  return out;
}

std::optional<std::string> read_download_url(const Json& reply) {
  return json_str(reply, {"downloadUrl", "download_url", "url"});
}

// Returns whether another page should be requested. An empty reply, a page without items, a
// missing "more" flag, a page with nothing new or the request limit ends the listing.
bool RecentListing::add_page(const Json& reply) {
  if (!reply.is_object() || reply.empty()) return false;
  ++requests_;
  const Json* items = json_member(reply, "items");
  if (!items || !items->is_array() || items->empty()) return false;
  bool appended = false;
  for (const Json& item : *items) {
    Chat chat = parse_recent_item(item);
    // A chat seen on an earlier page is skipped, so its first appearance stays.
    if (chat.dialog_id.empty() || !seen_.insert(chat.dialog_id).second) continue;
    chats_.push_back(std::move(chat));
    appended = true;
  }
  // Stopping when nothing was appended keeps a portal that repeats a page from being asked on and
  // on.
  if (!json_bool(reply, {"hasMore", "hasMorePages"}) || !appended) return false;
  // Advances by all items received, skipped ones included: 50 items with 48 new chats still add
  // 50.
  offset_ += static_cast<std::int64_t>(items->size());
  return requests_ < kMaxRecentRequests;
}

std::vector<Chat> RecentListing::take() {
  std::vector<Chat> out = std::move(chats_);
  // A moved-from vector has an unspecified state, so it is cleared explicitly. `offset_` and
  // `requests_` keep their values here.
  chats_.clear();
  seen_.clear();
  sort_chats_for_list(out);
  return out;
}

// Accepts a bare array or an object with "items". Reply order and repeated dialogs are kept,
// unlike in `RecentListing`.
std::vector<Chat> read_recent_get_reply(const Json& reply) {
  std::vector<Chat> out;
  const Json* items = reply.is_array() ? &reply : json_member(reply, "items");
  if (!items || !items->is_array()) return out;
  for (const Json& item : *items) {
    Chat chat = parse_recent_item(item);
    if (!chat.dialog_id.empty()) out.push_back(std::move(chat));
  }
  return out;
}

// The new id may come as a number, as integer text, or inside an object, where it must be an
// integer number. "chatId" is looked at only if "id" is absent.
std::expected<std::int64_t, std::string> read_create_chat_reply(const Json& reply) {
  const std::string kBadId = "chat id";
  if (reply.is_number()) {
    if (auto n = json_integer_number(reply)) return *n;
    return std::unexpected(kBadId);
  }
  if (reply.is_string()) {
    if (auto n = decimal_integer_text(reply.get_ref<const std::string&>())) return *n;
    return std::unexpected(kBadId);
  }
  if (reply.is_object()) {
    const Json* id = json_member(reply, "id");
    if (!id) id = json_member(reply, "chatId");
    if (id) {
      if (auto n = json_integer_number(*id)) return *n;
    }
    return std::unexpected(kBadId);
  }
  return std::unexpected(std::string("неожиданный ответ im.chat.add"));
}

std::vector<User> read_search_users_reply(const Json& reply) {
  std::vector<User> users = read_user_list(reply);
  // `parse_user` gives 0 for a missing id, so entries that cannot be identified are removed.
  std::erase_if(users, [](const User& u) { return u.id == 0; });
  return users;
}

}  // namespace qov
