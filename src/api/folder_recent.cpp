/*
 * Converts one page of a recent-chat reply into Chat records and works out the cursor for the next
 * page. The reply keeps users, chats and messages in separate arrays, so parse_recent_list first
 * indexes them and then read_item joins each listed item with its parts. Many fields the reply
 * leaves out are filled from the chats the caller already holds, while unread counts come first
 * from the given counters. The indexes point into the reply and the cached chats, so both must
 * stay alive and unchanged during the parse.
 */
#include "api/folder_recent.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "api/message_replies.hpp"
#include "util/parse_int.hpp"
#include "util/unicode.hpp"

namespace qov {
namespace {

// A null value stands for whatever is missing. Iterating over it yields nothing, and as a
// namespace constant it can be returned by reference.
const Json kNone;

const Json& section(const Json& reply, std::string_view key) {
  const Json* s = json_member(reply, key);
  return s && s->is_array() ? *s : kNone;
}

// The minimum is taken in 64 bits before narrowing: 4294967296 gives 4294967295, where a bare cast
// would wrap to 0.
std::uint32_t clamp_count(std::int64_t n) {
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The users map points into user_list. Moving the struct keeps those pointers valid because the
// vector hands over its buffer, but a copy would still point into the source's list.
struct Indexes {
  std::vector<User> user_list;
  std::unordered_map<std::int64_t, const User*> users;
  std::unordered_map<std::string, const Json*> chats;
  std::unordered_map<std::int64_t, const Json*> messages;
  std::unordered_map<std::int64_t, const Json*> newest_by_chat;
  std::unordered_map<std::string_view, const Chat*> cached;  // first chat of a dialog wins
};

Indexes build_indexes(const Json& reply, const std::vector<Chat>& cached_chats) {
  Indexes ix;
  const Json* users = json_member(reply, "users");
  ix.user_list = read_user_list(users ? *users : kNone);
  for (const User& u : ix.user_list) ix.users.insert_or_assign(u.id, &u);
  for (const Json& c : section(reply, "chats")) {
    if (auto d = json_str(c, {"dialogId", "dialog_id"})) ix.chats.insert_or_assign(std::move(*d), &c);
  }
  for (const Json& m : section(reply, "messages")) {
    auto id = json_i64(m, {"id"});
    if (id) ix.messages.insert_or_assign(*id, &m);
    auto chat = json_i64(m, {"chatId", "chat_id"});
    if (!chat) continue;
    // Keeps the message with the greatest id per chat, whatever the order: ids 5, 9, 7 leave 9. A
    // stored message without an id gives way to the next one.
    auto [it, inserted] = ix.newest_by_chat.try_emplace(*chat, &m);
    if (inserted) continue;
    auto stored_id = json_i64(*it->second, {"id"});
    if (!stored_id || id.value_or(0) > *stored_id) it->second = &m;
  }
  for (const Chat& c : cached_chats) ix.cached.try_emplace(c.dialog_id, &c);
  return ix;
}

std::optional<std::string> non_blank(std::optional<std::string> s) {
  if (s && !is_blank(*s)) return s;
  return std::nullopt;
}

// A FILE_ID of null or [] does not count as a file, while [12] does; the other two members are
// then tried.
bool message_has_file(const Json& m) {
  if (const Json* params = json_object_member(m, "params")) {
    const Json* f = json_member(*params, "FILE_ID");
    if (f && !f->is_null() && !(f->is_array() && f->empty())) return true;
  }
  if (const Json* file = json_member(m, "file"); file && !file->is_null()) return true;
  const Json* attach = json_member(m, "attach");
  return attach && !attach->is_null();
}

bool muted_in(const Json& mute_list, std::int64_t own_user_id) {
  for (const Json& e : mute_list) {
    if (auto n = json_integer_number(e); n && *n == own_user_id) return true;
  }
  return false;
}

// Fields are settled in order, because later ones depend on earlier ones: kind decides whether a
// user is looked up, and chat_id may end up in the title. Most values try the reply first and the
// cached chat last.
Chat read_item(const Json& item, const std::string& dialog_id, std::int64_t own_user_id,
               const Counters& counters, const Indexes& ix) {
  const Json* chat_v = nullptr;
  if (auto it = ix.chats.find(dialog_id); it != ix.chats.end()) chat_v = it->second;
  const Json& chat_j = chat_v ? *chat_v : kNone;
  const Chat* cached = nullptr;
  if (auto it = ix.cached.find(dialog_id); it != ix.cached.end()) cached = it->second;
  const auto item_type = json_str(item, {"type"});

  Chat c;
  c.dialog_id = dialog_id;
  if (item_type)
    c.kind = *item_type;
  else if (auto t = json_str(chat_j, {"type"}))
    c.kind = std::move(*t);
  else
    c.kind = cached ? cached->kind : "chat";

  if (auto id = json_i64(item, {"chatId", "chat_id"}))
    c.chat_id = *id;
  else if (auto cid = json_i64(chat_j, {"id"}))
    c.chat_id = *cid;
  else
    c.chat_id = cached ? cached->chat_id : 0;

  const User* user = nullptr;
  // In a one-to-one chat the dialog id is the other user's id in decimal, so it finds the name,
  // avatar and color.
  if (c.kind == "user") {
    if (auto it = ix.users.find(parse_i64(dialog_id).value_or(0)); it != ix.users.end()) user = it->second;
  }

  // Blank names are passed over at each step, so the numbered title, such as "Чат 42", is the last
  // resort.
  if (auto n = non_blank(json_str(chat_j, {"name"})))
    c.title = std::move(*n);
  else if (user && !is_blank(user->name))
    c.title = user->name;
  else if (cached && !is_blank(cached->title))
    c.title = cached->title;
  else
    c.title = "Чат " + std::to_string(c.chat_id);

  if (const Json* a = json_member(chat_j, "avatar"); a && a->is_string()) {
    c.avatar = a->get<std::string>();
  } else if (a && a->is_object()) {
    c.avatar = json_str(*a, {"url", "src", "image"}).value_or("");
  }
  // An avatar given as an empty string counts as missing and falls through to the user's, then to
  // the cached one.
  if (c.avatar.empty() && user) c.avatar = user->avatar;
  if (c.avatar.empty() && cached) c.avatar = cached->avatar;

  if (auto col = json_str(chat_j, {"color"}))
    c.color = std::move(*col);
  else if (user && !user->color.empty())
    c.color = user->color;
  else if (cached)
    c.color = cached->color;

  const auto chat_type = json_str(chat_j, {"type"});
  const std::int64_t chat_key = json_i64(chat_j, {"chatId", "chat_id", "id"}).value_or(0);
  const std::int64_t dialog_key = json_i64(item, {"dialogId", "dialog_id"}).value_or(0);
  // The counters live in separate maps with different keys: task chats and ordinary chats go by
  // chat id, one-to-one chats by dialog id.
  const std::unordered_map<std::int64_t, std::int64_t>* map = &counters.chat;
  std::int64_t key = chat_key;
  if (chat_type == "tasksTask") {
    map = &counters.tasks_task;
  } else if (item_type == "user" || chat_type == "private") {
    map = &counters.dialog;
    key = dialog_key;
  }
  // A counter that is present wins even at 0, so a chat that has been read drops its cached count.
  // The cache serves only when the key is absent.
  if (auto it = map->find(key); it != map->end())
    c.unread = clamp_count(it->second);
  else
    c.unread = cached ? cached->unread : 0;

  c.unread_marked = json_bool(item, {"unread"});

  const Json* message = nullptr;
  if (const Json* mid = json_member(item, "messageId")) {
    if (auto n = json_integer_number(*mid)) {
      if (auto it = ix.messages.find(*n); it != ix.messages.end()) message = it->second;
    }
  }
  // Also covers a messageId whose message is not in the reply: the newest one listed for the chat
  // stands in.
  if (!message) {
    if (auto it = ix.newest_by_chat.find(chat_key); it != ix.newest_by_chat.end()) message = it->second;
  }
  if (message) {
    MessagePreview p;
    p.id = json_i64(*message, {"id"}).value_or(0);
    p.text = json_str(*message, {"text"}).value_or("");
    p.author_id = json_i64(*message, {"authorId", "author_id"}).value_or(0);
    // One-to-one items leave the author name empty.
    if (item_type != "user") {
      if (auto it = ix.users.find(p.author_id); it != ix.users.end()) p.author_name = it->second->name;
    }
    p.date = date_text_ms(json_str(*message, {"date"}));
    p.has_file = message_has_file(*message);
    c.last_message = std::move(p);
  } else if (cached) {
    c.last_message = cached->last_message;
  }

  auto date = json_str(item, {"dateLastActivity", "date_last_activity"});
  if (!date) date = json_str(item, {"dateUpdate", "date_update"});
  if (date)
    c.date_last_activity = date_text_ms(date);
  else
    c.date_last_activity = cached ? cached->date_last_activity : 0;

  c.pinned = json_bool(item, {"pinned"});

  // An array decides even when it is empty, which clears a cached mute; only a missing or
  // differently typed list keeps the cached state.
  if (const Json* ml = json_member(chat_j, "muteList"); ml && ml->is_array())
    c.muted = muted_in(*ml, own_user_id);
  else
    c.muted = cached ? cached->muted : false;

  // The mark and the presence are taken from the cached chat alone, so without one they keep their
  // defaults.
  if (cached) c.marked_id = cached->marked_id;
  c.last_read_message_id = json_i64(item, {"lastReadMessageId", "last_read_message_id"});
  if (!c.last_read_message_id && cached) c.last_read_message_id = cached->last_read_message_id;
  if (cached) c.presence = cached->presence;
  return c;
}

// Picks the earliest activity date on the page and returns its original text. Pinned items are
// skipped unless the whole page is pinned, since an old pinned chat would pull the cursor too far
// back: with a pinned item at 100 ms and others at 300 and 200, the text for 200 is returned.
// Items without a date are ignored, and if none has one there is no cursor.
std::optional<std::string> next_cursor(const Json& items) {
  bool all_pinned = true;
  for (const Json& item : items) all_pinned = all_pinned && json_bool(item, {"pinned"});
  std::optional<std::string> best;
  std::int64_t best_ms = 0;
  for (const Json& item : items) {
    if (!all_pinned && json_bool(item, {"pinned"})) continue;
    auto text = json_str(item, {"dateLastActivity", "date_last_activity", "dateUpdate"});
    if (!text) continue;
    std::int64_t ms = date_text_ms(text);
    if (!best || ms < best_ms) {
      best_ms = ms;
      best = std::move(text);
    }
  }
  return best;
}

}  // namespace

FolderPage parse_recent_list(const Json& reply, std::int64_t own_user_id, const Counters& counters,
                             const std::vector<Chat>& cached_chats) {
  FolderPage page;
  if (!reply.is_object()) return page;
  const Indexes ix = build_indexes(reply, cached_chats);
  const Json& items = section(reply, "recentItems");
  std::unordered_set<std::string> seen;
  for (const Json& item : items) {
    auto dialog_id = json_str(item, {"dialogId", "dialog_id"});
    // The first item of a dialog wins; repeats and items without a dialog id are dropped, and the
    // reply's order is kept.
    if (!dialog_id || !seen.insert(*dialog_id).second) continue;
    page.chats.push_back(read_item(item, *dialog_id, own_user_id, counters, ix));
  }
  page.has_more = json_bool(reply, {"hasNextPage", "has_next_page"});
  // The cursor can still be empty here when no eligible item carries a date, so has_more alone
  // does not promise one.
  if (page.has_more) page.cursor = next_cursor(items);
  return page;
}

}  // namespace qov
