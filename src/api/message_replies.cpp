/*
 * Converts the portal's JSON for messages, users and files into records. `read_message_page` sets
 * the order for a whole reply: users and files are read and indexed first, messages are then
 * resolved against those indexes, and reactions are attached before the final sort. The indexes
 * hold copies of the records, and names, avatars and files are copied again into each message, so
 * a finished page depends on neither the indexes nor the JSON. `read_dialog_message` serves the
 * older dialog replies and fills fewer fields.
 */
#include "api/message_replies.hpp"

#include <unordered_set>

#include "api/ordering.hpp"
#include "util/unicode.hpp"

namespace qov {
namespace {

// The pointer leads into the map, so it holds only while the map lives and the entry stays in it.
const User* find_user(const UsersById& users, std::int64_t id) {
  auto it = users.find(id);
  return it == users.end() ? nullptr : &it->second;
}

// An integer or a decimal integer text; anything else (booleans included) gives none.
std::optional<std::int64_t> id_value(const Json& v) {
  if (auto n = json_integer_number(v)) return n;
  if (v.is_string()) return decimal_integer_text(v.get_ref<const std::string&>());
  return std::nullopt;
}

// FILE_ID may be a list or a single id. A lone 15 or "15" becomes a list of one element; a value
// that is neither gives an empty list.
std::vector<std::int64_t> listed_file_ids(const Json& message) {
  const Json* params = json_object_member(message, "params");
  const Json* ids = params ? json_member(*params, "FILE_ID") : nullptr;
  if (!ids) return {};
  if (ids->is_array()) return json_id_list(*ids);
  if (auto one = id_value(*ids)) return {*one};
  return {};
}

// Joins two sources: ids resolved through the reply's file index, then the file objects inside the
// message itself. With FILE_ID [5, 6], an index holding only 5, and own files 5 and 7, the result
// is 5 and 7, where 5 is the indexed copy.
std::vector<FileInfo> message_files(const Json& message, const FilesById& files_by_id) {
  std::vector<FileInfo> files;
  if (!message.is_object()) return files;
  for (std::int64_t id : listed_file_ids(message)) {
    if (auto it = files_by_id.find(id); it != files_by_id.end()) files.push_back(it->second);
  }
  if (const Json* own = json_member(message, "files"); own && own->is_array()) {
    for (const Json& e : *own) {
      FileInfo f = read_file_info(e);
      // Id 0 is what `read_file_info` gives for a missing id, so such entries could not be told
      // apart.
      if (f.id == 0) continue;
      bool known = false;
      for (const auto& g : files) known = known || g.id == f.id;
      if (!known) files.push_back(std::move(f));
    }
  }
  return files;
}

// The presence of the object marks a forward. Even an empty one gives a record, with an empty id
// and user 0.
std::optional<ForwardInfo> message_forward(const Json& message) {
  const Json* fw = json_object_member(message, "forward");
  if (!fw) return std::nullopt;
  ForwardInfo info;
  info.id = json_str(*fw, {"id"}).value_or("");
  info.user_id = json_i64(*fw, {"userId"}).value_or(0);
  info.chat_title = json_str(*fw, {"chatTitle"});
  info.chat_type = json_str(*fw, {"chatType"});
  return info;
}

// The counters decide which reactions exist. A code found only among the users or the own
// reactions adds no entry.
std::vector<Reaction> read_reaction_element(const Json& element, const UsersById& users_by_id) {
  std::vector<Reaction> reactions;
  const Json* counters = json_object_member(element, "reactionCounters");
  if (!counters) return reactions;
  const Json* users_map = json_object_member(element, "reactionUsers");
  // These views point at strings inside `element`, so they are valid only while it is, which
  // covers this whole call.
  std::vector<std::string_view> own_codes;
  if (const Json* own = json_member(element, "ownReactions"); own && own->is_array()) {
    for (const Json& c : *own)
      if (c.is_string()) own_codes.push_back(c.get_ref<const std::string&>());
  }
  for (auto it = counters->begin(); it != counters->end(); ++it) {
    Reaction r;
    r.code = it.key();
    if (const Json* ids = users_map ? json_member(*users_map, r.code) : nullptr; ids && ids->is_array()) {
      for (const Json& e : *ids) {
        auto id = json_integer_number(e);
        if (!id) continue;
        ReactionUser u{*id, {}, {}};
        // A user missing from the reply's users is still listed, by id alone, with empty name and
        // avatar.
        if (const User* known = find_user(users_by_id, *id)) {
          u.name = known->name;
          u.avatar = known->avatar;
        }
        r.users.push_back(std::move(u));
      }
    }
    // The number of listed users is only the fallback. With 3 users listed, a counter of 10 gives
    // 10, a counter that is no integer gives 3, and -1 gives 0.
    std::uint64_t count = r.users.size();
    if (auto n = json_integer_number(it.value())) count = *n < 0 ? 0 : static_cast<std::uint64_t>(*n);
    r.count = static_cast<std::uint32_t>(count);  // the low 32 bits
    for (std::string_view c : own_codes) r.own = r.own || c == r.code;
    reactions.push_back(std::move(r));
  }
  return reactions;
}

}  // namespace

UsersById index_users(const std::vector<User>& users) {
  UsersById index;
  index.reserve(users.size());
  for (const User& u : users) index.insert_or_assign(u.id, u);
  return index;
}

// Files without an id are dropped here, so a lookup of id 0 finds nothing.
void add_file_to_index(FilesById& index, FileInfo file) {
  if (file.id == 0) return;
  std::int64_t id = file.id;
  index.insert_or_assign(id, std::move(file));
}

// The name is the first usable of three: a non-blank full name, the joined first and last names,
// or a label made from the id. The id must therefore be read before the name: user 7 without names
// becomes "Пользователь 7".
User parse_user(const Json& user) {
  User u;
  std::string first = json_str(user, {"first_name", "firstName"}).value_or("");
  std::string last = json_str(user, {"last_name", "lastName"}).value_or("");
  // If one part is missing, the joining space is left at an end and trimmed off; if both are,
  // nothing remains and the label is used.
  std::string joined(trim_white_space(first + " " + last));
  u.id = json_i64(user, {"id", "ID"}).value_or(0);
  if (auto name = json_str(user, {"name", "NAME"}); name && !is_blank(*name))
    u.name = std::move(*name);
  else if (!joined.empty())
    u.name = std::move(joined);
  else
    u.name = "Пользователь " + std::to_string(u.id);

  // The first key that `json_member` finds ends the search, even if its value yields no address.
  // Later spellings are not tried after that.
  for (std::string_view key : {"avatar", "avatar_hr", "avatarHr"}) {
    const Json* a = json_member(user, key);
    if (!a) continue;
    if (a->is_object())
      u.avatar = json_str(*a, {"url", "src", "image"}).value_or("");
    else if (a->is_string())
      u.avatar = a->get<std::string>();
    break;
  }
  std::optional<std::string> color;
  // A colour inside the avatar object takes precedence over the user's own.
  if (const Json* a = json_object_member(user, "avatar")) color = json_str(*a, {"color"});
  if (!color) color = json_str(user, {"color"});
  u.color = color.value_or("");
  u.work_position = json_str(user, {"work_position", "workPosition"}).value_or("");
  u.status = json_str(user, {"status"}).value_or("");
  return u;
}

// Iterating over a JSON object visits its values, so one loop serves both shapes. Entries that are
// not objects are skipped, so the result can be shorter than the input.
std::vector<User> read_user_list(const Json& users) {
  std::vector<User> out;
  if (users.is_array() || users.is_object()) {
    out.reserve(users.size());
    for (const Json& u : users)
      if (u.is_object()) out.push_back(parse_user(u));
  }
  return out;
}

FileInfo read_file_info(const Json& file) {
  FileInfo f;
  f.id = json_i64(file, {"id", "fileId"}).value_or(0);
  // The fallback name contains the id, which is why the id is read first.
  f.name = json_str(file, {"name"}).value_or("Файл " + std::to_string(f.id));
  // Only a positive size is stored, so the cast to unsigned cannot wrap a negative number into a
  // huge one.
  if (auto size = json_i64(file, {"size"}); size && *size > 0) f.size = static_cast<std::uint64_t>(*size);
  if (const Json* image = json_member(file, "image"))
    f.image = image->is_object() || (image->is_boolean() && image->get<bool>());
  f.extension = json_str(file, {"extension"}).value_or("");
  f.is_voice_note = json_bool(file, {"isVoiceNote", "is_voice_note"});
  if (const Json* d = json_member(file, "duration"); d && d->is_number()) f.duration = d->get<double>();
  return f;
}

std::optional<std::int64_t> message_reply_id(const Json& message) {
  const Json* params = json_object_member(message, "params");
  const Json* r = params ? json_member(*params, "REPLY_ID") : nullptr;
  return r ? id_value(*r) : std::nullopt;
}

// The author's name is copied from the index and stays empty when the author is not among the
// reply's users. A message without a chat id takes the fallback.
ChatMessage read_message(const Json& message, std::string_view dialog_id, std::int64_t fallback_chat_id,
                         const UsersById& users_by_id, const FilesById& files_by_id) {
  ChatMessage m;
  m.author_id = json_i64(message, {"authorId", "author_id"}).value_or(0);
  m.chat_id = json_i64(message, {"chatId", "chat_id"}).value_or(fallback_chat_id);
  m.id = json_i64(message, {"id"}).value_or(0);
  m.dialog_id = dialog_id;
  if (const User* u = find_user(users_by_id, m.author_id)) m.author_name = u->name;
  m.date = date_text_ms(json_str(message, {"date"}));
  m.text = json_str(message, {"text"}).value_or("");
  m.unread = json_bool(message, {"unread"});
  // A missing author id reads as 0, so a message without an author counts as a system message even
  // if no flag says so.
  m.system = json_bool(message, {"isSystem", "system"}) || m.author_id == 0;
  m.uuid = json_str(message, {"uuid", "templateId"});
  m.edited = message_param_flag(message, "IS_EDITED");
  m.deleted = message_param_flag(message, "IS_DELETED");
  m.viewed_by_others = json_bool(message, {"viewedByOthers"});
  m.reply_to = message_reply_id(message);
  m.forward = message_forward(message);
  m.files = message_files(message, files_by_id);
  return m;
}

// Lists the snake_case keys first and derives `system` from the author id alone. Forward, files
// and `viewed_by_others` keep their defaults, because this reader does not look for them.
ChatMessage read_dialog_message(const Json& message, std::string_view dialog_id,
                                std::int64_t fallback_chat_id, const UsersById& users_by_id) {
  ChatMessage m;
  m.author_id = json_i64(message, {"author_id", "authorId"}).value_or(0);
  m.chat_id = json_i64(message, {"chat_id", "chatId"}).value_or(fallback_chat_id);
  m.id = json_i64(message, {"id"}).value_or(0);
  m.dialog_id = dialog_id;
  if (const User* u = find_user(users_by_id, m.author_id)) m.author_name = u->name;
  m.date = date_text_ms(json_str(message, {"date"}));
  m.text = json_str(message, {"text"}).value_or("");
  m.unread = json_bool(message, {"unread"});
  m.system = m.author_id == 0;
  m.uuid = json_str(message, {"uuid"});
  m.edited = message_param_flag(message, "IS_EDITED");
  m.deleted = message_param_flag(message, "IS_DELETED");
  m.reply_to = message_reply_id(message);
  return m;
}

MessagePage read_message_page(const Json& reply, std::string_view dialog_id, std::int64_t chat_id) {
  // A shared null lets the conditional below yield a reference, so the users section is not
  // copied.
  static const Json kNull;
  MessagePage page;
  page.dialog_id = dialog_id;
  page.chat_id = chat_id;
  if (!reply.is_object()) return page;

  const Json* users = json_member(reply, "users");
  page.users = read_user_list(users ? *users : kNull);
  // Must be ready before the messages are read, since each one copies its author's name at that
  // moment.
  const UsersById users_by_id = index_users(page.users);

  FilesById files_by_id;
  if (const Json* files = json_member(reply, "files"); files && files->is_array()) {
    for (const Json& f : *files) add_file_to_index(files_by_id, read_file_info(f));
  }

  if (const Json* messages = json_member(reply, "messages"); messages && messages->is_array()) {
    page.messages.reserve(messages->size());
    for (const Json& m : *messages)
      page.messages.push_back(read_message(m, dialog_id, chat_id, users_by_id, files_by_id));
  }

  if (const Json* reactions = json_member(reply, "reactions"); reactions && reactions->is_array()) {
    // The first message in reply order with a given id takes that id's reactions.
    std::unordered_map<std::int64_t, std::size_t> first_by_id;
    // The map holds positions in the unsorted list, so reactions must be attached before
    // `sort_messages_by_id` moves the messages. `try_emplace` keeps the earliest position of a
    // repeated id.
    for (std::size_t i = 0; i < page.messages.size(); ++i) first_by_id.try_emplace(page.messages[i].id, i);
    for (const Json& element : *reactions) {
      auto message_id = json_i64(element, {"messageId"});
      if (!message_id) continue;
      auto list = read_reaction_element(element, users_by_id);
      // Reactions to a message outside this page are dropped. A second element for the same
      // message replaces the list set by the first.
      if (auto it = first_by_id.find(*message_id); it != first_by_id.end())
        page.messages[it->second].reactions = std::move(list);
    }
  }

  // Also done before the sort, so the chat id comes from the first message of the reply. A 0 there
  // leaves the caller's id in place.
  if (!page.messages.empty() && page.messages.front().chat_id != 0)
    page.chat_id = page.messages.front().chat_id;
  sort_messages_by_id(page.messages);
  page.has_next_page = json_bool(reply, {"hasNextPage"});
  page.has_prev_page = json_bool(reply, {"hasPrevPage"});
  return page;
}

std::vector<std::int64_t> collect_pinned_message_ids(const Json& pins) {
  std::vector<std::int64_t> ids;
  if (!pins.is_array()) return ids;
  std::unordered_set<std::int64_t> seen;
  for (const Json& pin : pins) {
    if (!pin.is_object()) continue;
    const Json* v = json_member(pin, "messageId");
    // The second spelling is tried only if the first is absent; a "messageId" that is present but
    // unusable skips the pin.
    if (!v) v = json_member(pin, "message_id");
    if (!v) continue;
    auto id = id_value(*v);
    // The id enters `seen` only after passing the range test. The values 5, "5", 0, 3 give 5, 3.
    if (!id || *id <= 0 || !seen.insert(*id).second) continue;
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace qov
