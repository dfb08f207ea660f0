#include "worker/chat_list_sync.hpp"

#include <limits>
#include <unordered_map>

#include "api/chat_methods.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "cache/sqlite.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

CacheError sql_error(sql::SqlError e) {
  return CacheError::sqlite(std::move(e));
}

// One transaction: every received chat merged over its cached row.
CacheResult<void> merge_into_cache(CacheDb& db, const std::vector<Chat>& received) {
  if (received.empty()) return {};
  auto tx = sql::Transaction::begin(db.conn());
  if (!tx) return std::unexpected(sql_error(std::move(tx.error())));
  for (const Chat& chat : received) {
    auto cached = load_chat(db, chat.dialog_id);
    if (!cached) return std::unexpected(std::move(cached.error()));
    auto stored = *cached ? upsert_chat(db.conn(), merge_chat(chat, **cached)) : upsert_chat(db.conn(), chat);
    if (!stored) return std::unexpected(std::move(stored.error()));
  }
  if (auto done = tx->commit(); !done) return std::unexpected(sql_error(std::move(done.error())));
  return {};
}

}  // namespace

bool is_placeholder_title(std::string_view title, std::string_view dialog_id) {
  return is_blank(title) || title == dialog_id || title.starts_with("Чат ") || title == "Диалог";
}

Chat merge_chat(Chat r, const Chat& c) {
  if (r.chat_id == 0) r.chat_id = c.chat_id;
  if (r.kind.empty()) r.kind = c.kind;
  if (r.avatar.empty()) r.avatar = c.avatar;
  if (r.color.empty()) r.color = c.color;
  if (is_placeholder_title(r.title, r.dialog_id) && !is_blank(c.title)) r.title = c.title;
  bool kept_cached = false;
  if (r.last_message && c.last_message) {
    if (c.last_message->id > 0 && c.last_message->id > r.last_message->id) {
      r.last_message = c.last_message;
      kept_cached = true;
    }
  } else if (c.last_message) {
    r.last_message = c.last_message;
    kept_cached = true;
  }
  r.date_last_activity =
      kept_cached ? c.date_last_activity : std::max(r.date_last_activity, c.date_last_activity);
  if (!r.marked_id) r.marked_id = c.marked_id;
  if (!r.last_read_message_id) r.last_read_message_id = c.last_read_message_id;
  if (!r.presence) r.presence = c.presence;
  return r;
}

bool incremental_refresh_allowed(std::optional<std::int64_t> mark, std::int64_t now) {
  if (!mark || *mark < 1) return false;
  std::int64_t age;
  if (__builtin_sub_overflow(now, *mark, &age)) age = std::numeric_limits<std::int64_t>::min();
  return age <= kIncrementalWindowMs;
}

std::expected<std::vector<Chat>, WorkerError> refresh_chat_list(WorkerSession& session, std::int64_t now) {
  auto mark = load_last_chat_sync(session.cache);
  if (!mark) return std::unexpected(WorkerError::cache(std::move(mark.error())));
  const bool incremental = incremental_refresh_allowed(*mark, now);

  auto received =
      incremental ? get_recent(*session.client, format_utc_timestamp(**mark)) : list_recent(*session.client);
  if (!received) return std::unexpected(WorkerError::api(std::move(received.error())));

  std::unordered_map<std::string, UserPresence> presence;
  for (const Chat& chat : *received)
    if (chat.presence) presence[chat.dialog_id] = *chat.presence;

  auto written = incremental ? merge_into_cache(session.cache, *received)
                             : prune_chats(session.cache, std::span<const Chat>(*received));
  if (!written) return std::unexpected(WorkerError::cache(std::move(written.error())));
  if (auto saved = save_last_chat_sync(session.cache, now); !saved)
    return std::unexpected(WorkerError::cache(std::move(saved.error())));

  auto list = load_chat_list(session.cache);
  if (!list) return std::unexpected(WorkerError::cache(std::move(list.error())));
  for (Chat& chat : *list) {
    auto it = presence.find(chat.dialog_id);
    chat.presence = it == presence.end() ? std::nullopt : std::optional<UserPresence>(it->second);
  }
  return std::move(*list);
}

}  // namespace qov
