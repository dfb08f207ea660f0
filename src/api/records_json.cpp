/*
 * Turns records into the JSON text the cache stores and reads that text back. Writers append to a
 * JsonWriter handed to them, so a record embeds its parts by calling their overloads, and the text
 * functions supply a writer of their own. In the other direction the text is parsed first, then a
 * record reader checks for an object, pulls the fields through JsonFields and tests for a recorded
 * failure after the last one. Key names are spelled out in both the writer and the reader, so
 * renaming a key means changing both.
 */
#include "api/records_json.hpp"

namespace qov {

// ---- writing ----

void write_json(JsonWriter& w, const MessagePreview& v) {
  w.begin_object();
  w.key("id").i64(v.id);
  w.key("text").string(v.text);
  w.key("author_id").i64(v.author_id);
  w.key("author_name").string(v.author_name);
  w.key("date").i64(v.date);
  w.key("has_file").boolean(v.has_file);
  w.end_object();
}

// A key added here and read back with a req_ call makes chats stored earlier unreadable, because a
// missing required key rejects the value. An opt_ read accepts them.
void write_json(JsonWriter& w, const Chat& v) {
  w.begin_object();
  w.key("dialog_id").string(v.dialog_id);
  w.key("chat_id").i64(v.chat_id);
  w.key("kind").string(v.kind);
  w.key("title").string(v.title);
  w.key("avatar").string(v.avatar);
  w.key("color").string(v.color);
  // Widened to 64 bits for the writer; chat_from_json reads it as 32 bits, so a stored 4294967296
  // is rejected and not cut to 0.
  w.key("unread").u64(v.unread);
  w.key("unread_marked").boolean(v.unread_marked);
  // The key goes out before the choice, so both branches must supply a value; without the null the
  // object would hold a key with nothing after it.
  w.key("last_message");
  if (v.last_message)
    write_json(w, *v.last_message);
  else
    w.null();
  w.key("date_last_activity").i64(v.date_last_activity);
  w.key("pinned").boolean(v.pinned);
  w.key("muted").boolean(v.muted);
  w.key("marked_id").opt_i64(v.marked_id);
  w.key("last_read_message_id").opt_i64(v.last_read_message_id);
  w.end_object();
}

void write_json(JsonWriter& w, const FileInfo& v) {
  w.begin_object();
  w.key("id").i64(v.id);
  w.key("name").string(v.name);
  // Unsigned here and in file_info_from_json; a signed write would turn sizes from 2^63 upwards
  // negative.
  w.key("size").u64(v.size);
  w.key("image").boolean(v.image);
  w.key("extension").string(v.extension);
  w.key("is_voice_note").boolean(v.is_voice_note);
  w.key("duration").opt_f64(v.duration);
  w.end_object();
}

void write_json(JsonWriter& w, const ReactionUser& v) {
  w.begin_object();
  w.key("id").i64(v.id);
  w.key("name").string(v.name);
  w.key("avatar").string(v.avatar);
  w.end_object();
}

void write_json(JsonWriter& w, const Reaction& v) {
  w.begin_object();
  w.key("code").string(v.code);
  w.key("count").u64(v.count);
  w.key("own").boolean(v.own);
  // An empty user list is stored as [] and not left out, since reaction_from_json rejects a
  // reaction without this key.
  w.key("users").begin_array();
  for (const auto& u : v.users) write_json(w, u);
  w.end_array();
  w.end_object();
}

void write_json(JsonWriter& w, const ForwardInfo& v) {
  w.begin_object();
  w.key("id").string(v.id);
  w.key("user_id").i64(v.user_id);
  // An absent title becomes null while an empty one stays an empty string, so the two remain
  // distinct after reading back.
  w.key("chat_title").opt_string(v.chat_title);
  w.key("chat_type").opt_string(v.chat_type);
  w.end_object();
}

void write_json(JsonWriter& w, const FolderPage& v) {
  w.begin_object();
  w.key("chats").begin_array();
  // Goes through the Chat overload, so the chats of a cached page lose their presence as well.
  for (const auto& c : v.chats) write_json(w, c);
  w.end_array();
  w.key("cursor").opt_string(v.cursor);
  w.key("has_more").boolean(v.has_more);
  w.end_object();
}

namespace {

// The type of v selects the write_json overload. The text is taken only after that overload has
// closed its object.
template <typename T>
std::string one_to_json(const T& v) {
  JsonWriter w;
  write_json(w, v);
  return w.take();
}

// T is deduced from a span, so callers must pass a std::span; a vector would not deduce. No items
// give an empty array.
template <typename T>
std::string list_to_json(std::span<const T> items) {
  JsonWriter w;
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
  return w.take();
}

}  // namespace

std::string to_json(const MessagePreview& v) {
  return one_to_json(v);
}
std::string to_json(const Chat& v) {
  return one_to_json(v);
}
std::string to_json(const FileInfo& v) {
  return one_to_json(v);
}
std::string to_json(const Reaction& v) {
  return one_to_json(v);
}
std::string to_json(const ForwardInfo& v) {
  return one_to_json(v);
}
std::string to_json(const FolderPage& v) {
  return one_to_json(v);
}
std::string chats_to_json(std::span<const Chat> chats) {
  return list_to_json(chats);
}
std::string files_to_json(std::span<const FileInfo> files) {
  return list_to_json(files);
}
std::string reactions_to_json(std::span<const Reaction> reactions) {
  return list_to_json(reactions);
}

// ---- reading ----

namespace {

using Unexpected = std::unexpected<JsonError>;

// Sets err only on failure. The returned pointer leads into v, so v must outlive its use. An array
// given where a chat belongs yields "Chat: expected an object".
const StrictJson::Object* expect_object(const StrictJson& v, std::string_view what, JsonError& err) {
  const auto* obj = v.as_object();
  if (!obj) err = JsonError{std::string(what) + ": expected an object"};
  return obj;
}

// Prefixes a nested failure with where it happened, so a cache log line points at the field.
JsonError nested(std::string_view where, const JsonError& inner) {
  // Prefixes pile up from the inside out as the error travels back. If the third chat of a list
  // has a number as its last message, the text becomes "chats[2]: last_message: MessagePreview:
  // expected an object".
  return JsonError{std::string(where) + ": " + inner.message};
}

// Gives the whole list or an error: the first bad element ends the loop and the elements already
// read are dropped. An empty array is a valid empty list, but null is no array and fails.
template <typename T, typename ReadOne>
std::expected<std::vector<T>, JsonError> read_list(const StrictJson& v, std::string_view what,
                                                   ReadOne read_one) {
  const auto* arr = v.as_array();
  if (!arr) return Unexpected(JsonError{std::string(what) + ": expected an array"});
  std::vector<T> out;
  out.reserve(arr->size());
  for (std::size_t i = 0; i < arr->size(); ++i) {
    auto item = read_one((*arr)[i]);
    if (!item) return Unexpected(nested(std::string(what) + "[" + std::to_string(i) + "]", item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// Returns whatever type `read` returns, so a syntax error and a wrong shape reach the caller the
// same way. The parsed value dies on return, which the records survive because they own their
// strings.
template <typename Fn>
auto from_text(std::string_view text, Fn read) -> decltype(read(std::declval<const StrictJson&>())) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return Unexpected(parsed.error());
  return read(*parsed);
}

}  // namespace

std::expected<MessagePreview, JsonError> message_preview_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "MessagePreview", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  MessagePreview p;
  p.id = f.req_i64("id");
  p.text = f.req_string("text");
  p.author_id = f.req_i64("author_id");
  p.author_name = f.req_string("author_name");
  p.date = f.req_i64("date");
  p.has_file = f.req_bool("has_file");
  // The req_ calls leave a failure in f and still return something, so this test must follow the
  // last read; without it a partly filled preview would pass as a good one.
  if (f.error()) return Unexpected(*f.error());
  return p;
}

std::expected<Chat, JsonError> chat_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "Chat", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  Chat c;
  c.dialog_id = f.req_string("dialog_id");
  c.chat_id = f.req_i64("chat_id");
  c.kind = f.req_string("kind");
  c.title = f.req_string("title");
  c.avatar = f.req_string("avatar");
  c.color = f.req_string("color");
  c.unread = f.req_u32("unread");
  c.unread_marked = f.req_bool("unread_marked");
  // Missing and null both leave the chat without a preview. The ok() test keeps an earlier failure
  // in front: without it, a bad preview would return from inside this block and hide, say, a bad
  // unread count.
  if (const StrictJson* lm = f.find("last_message"); lm && !lm->is_null() && f.ok()) {
    auto preview = message_preview_from_json(*lm);
    if (!preview) return Unexpected(nested("last_message", preview.error()));
    c.last_message = std::move(*preview);
  }
  c.date_last_activity = f.req_i64("date_last_activity");
  c.pinned = f.req_bool("pinned");
  c.muted = f.req_bool("muted");
  // None and a stored 0 stay different here: only a missing or null id reads as none.
  c.marked_id = f.opt_i64("marked_id");
  c.last_read_message_id = f.opt_i64("last_read_message_id");
  if (f.error()) return Unexpected(*f.error());
  return c;
}

std::expected<std::vector<Chat>, JsonError> chats_from_json(const StrictJson& v) {
  // The lambda picks the overload for parsed values; the bare name is overloaded, so ReadOne could
  // not be deduced from it.
  return read_list<Chat>(v, "chats", [](const StrictJson& e) { return chat_from_json(e); });
}

std::expected<FileInfo, JsonError> file_info_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "FileInfo", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  FileInfo fi;
  fi.id = f.req_i64("id");
  fi.name = f.req_string("name");
  fi.size = f.req_u64("size");
  fi.image = f.req_bool("image");
  fi.extension = f.req_string("extension");
  fi.is_voice_note = f.req_bool("is_voice_note");
  // Read independently of is_voice_note, so a voice note without a length is still accepted.
  fi.duration = f.opt_f64("duration");
  if (f.error()) return Unexpected(*f.error());
  return fi;
}

std::expected<std::vector<FileInfo>, JsonError> files_from_json(const StrictJson& v) {
  return read_list<FileInfo>(v, "files", [](const StrictJson& e) { return file_info_from_json(e); });
}

// Element reader for the users of a reaction; one bad user rejects the whole reaction, and through
// it the list of reactions.
std::expected<ReactionUser, JsonError> reaction_user_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "ReactionUser", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  ReactionUser u;
  u.id = f.req_i64("id");
  u.name = f.req_string("name");
  u.avatar = f.req_string("avatar");
  if (f.error()) return Unexpected(*f.error());
  return u;
}

std::expected<Reaction, JsonError> reaction_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "Reaction", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  Reaction r;
  r.code = f.req_string("code");
  r.count = f.req_u32("count");
  r.own = f.req_bool("own");
  // Unlike a chat's last message, this key is required and may not be null: null goes on to
  // read_list, which insists on an array.
  if (const StrictJson* users = f.find("users"); users && f.ok()) {
    auto list = read_list<ReactionUser>(*users, "users",
                                        [](const StrictJson& e) { return reaction_user_from_json(e); });
    // Passed on without nested() because read_list has already put the key in front, as in
    // "users[0]: ReactionUser: expected an object".
    if (!list) return Unexpected(list.error());
    r.users = std::move(*list);
  } else if (f.ok()) {
    // find() does not treat a missing key as a failure, so it is recorded by hand, and only when
    // nothing failed before it.
    f.fail("missing key \"users\"");
  }
  if (f.error()) return Unexpected(*f.error());
  return r;
}

std::expected<std::vector<Reaction>, JsonError> reactions_from_json(const StrictJson& v) {
  return read_list<Reaction>(v, "reactions", [](const StrictJson& e) { return reaction_from_json(e); });
}

std::expected<ForwardInfo, JsonError> forward_info_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "ForwardInfo", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  ForwardInfo fw;
  fw.id = f.req_string("id");
  fw.user_id = f.req_i64("user_id");
  fw.chat_title = f.opt_string("chat_title");
  fw.chat_type = f.opt_string("chat_type");
  if (f.error()) return Unexpected(*f.error());
  return fw;
}

std::expected<FolderPage, JsonError> folder_page_from_json(const StrictJson& v) {
  JsonError err;
  const auto* obj = expect_object(v, "FolderPage", err);
  if (!obj) return Unexpected(err);
  JsonFields f(*obj);
  FolderPage page;
  // One unreadable chat rejects the page together with its cursor, so a caller never gets a page
  // with chats silently missing.
  if (const StrictJson* chats = f.find("chats"); chats && f.ok()) {
    auto list = chats_from_json(*chats);
    if (!list) return Unexpected(list.error());
    page.chats = std::move(*list);
  } else if (f.ok()) {
    f.fail("missing key \"chats\"");
  }
  page.cursor = f.opt_string("cursor");
  page.has_more = f.req_bool("has_more");
  if (f.error()) return Unexpected(*f.error());
  return page;
}

// The text overloads from here on differ only in the reader they pass. Inside the lambda v is a
// StrictJson, so the call resolves to the overload for parsed values and does not come back here.
std::expected<MessagePreview, JsonError> message_preview_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return message_preview_from_json(v); });
}
std::expected<Chat, JsonError> chat_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return chat_from_json(v); });
}
std::expected<std::vector<Chat>, JsonError> chats_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return chats_from_json(v); });
}
std::expected<FileInfo, JsonError> file_info_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return file_info_from_json(v); });
}
std::expected<std::vector<FileInfo>, JsonError> files_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return files_from_json(v); });
}
std::expected<Reaction, JsonError> reaction_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return reaction_from_json(v); });
}
std::expected<std::vector<Reaction>, JsonError> reactions_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return reactions_from_json(v); });
}
std::expected<ForwardInfo, JsonError> forward_info_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return forward_info_from_json(v); });
}
std::expected<FolderPage, JsonError> folder_page_from_json(std::string_view text) {
  return from_text(text, [](const StrictJson& v) { return folder_page_from_json(v); });
}

}  // namespace qov
