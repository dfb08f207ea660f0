/*
 * Refreshes the chat list from the portal and returns it as read back from the cache. A recent
 * enough mark leads to a request for changes, which are merged over the known rows; otherwise the
 * whole recent list is fetched and saved. The mark moves forward only after the rows are saved, so
 * a failure leads to the same changes being requested again. Presence bypasses the cache and is
 * attached to the final list.
 */
#include "worker/chat_list_sync.hpp"

#include <limits>
#include <unordered_map>

#include "api/chat_methods.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "worker/unsaved_data.hpp"

namespace qov {

namespace {

// Every received chat merged over its row as the worker knows it (cached or kept).
CacheResult<std::vector<Chat>> merged_rows(WorkerSession& session, const std::vector<Chat>& received) {
  std::vector<Chat> rows;
  rows.reserve(received.size());
  for (const Chat& chat : received) {
    auto known = load_chat_or_kept(session, chat.dialog_id);
    if (!known) return std::unexpected(std::move(known.error()));
    // A chat without a known row is stored as received.
    rows.push_back(*known ? merge_chat(chat, **known) : chat);
  }
  return rows;
}

}  // namespace

bool is_placeholder_title(std::string_view title, std::string_view dialog_id) {
  return is_blank(title) || title == dialog_id || title.starts_with("Чат ") || title == "Диалог";
}

// The received chat wins, and the cached one fills in what is empty, zero or unset. Fields not
// named here, such as the muted and pinned flags, keep their received value.
Chat merge_chat(Chat r, const Chat& c) {
  if (r.chat_id == 0) r.chat_id = c.chat_id;
  if (r.kind.empty()) r.kind = c.kind;
  if (r.avatar.empty()) r.avatar = c.avatar;
  if (r.color.empty()) r.color = c.color;
  if (is_placeholder_title(r.title, r.dialog_id) && !is_blank(c.title)) r.title = c.title;
  bool kept_cached = false;
  if (r.last_message && c.last_message) {
    // The newer message stays: cached 120 beats received 100. A cached id of zero or below never
    // replaces a received message.
    if (c.last_message->id > 0 && c.last_message->id > r.last_message->id) {
      r.last_message = c.last_message;
      kept_cached = true;
    }
  } else if (c.last_message) {
    r.last_message = c.last_message;
    kept_cached = true;
  }
  // The date follows the message. If the cached message was kept, its date comes along; otherwise
  // the later date is used.
  r.date_last_activity =
      kept_cached ? c.date_last_activity : std::max(r.date_last_activity, c.date_last_activity);
  if (!r.marked_id) r.marked_id = c.marked_id;
  if (!r.last_read_message_id) r.last_read_message_id = c.last_read_message_id;
  if (!r.presence) r.presence = c.presence;
  return r;
}

bool incremental_refresh_allowed(std::optional<std::int64_t> mark, std::int64_t now) {
  // A missing or non-positive mark means a full read.
  if (!mark || *mark < 1) return false;
  std::int64_t age;
  // The mark is at least 1 here, so the subtraction can overflow only downwards, and the smallest
  // value stands in for that result. With a mark of 1'000, a clock of 604'801'000 gives exactly
  // the window and still allows changes only; one millisecond more does not.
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

  // Gathered before saving, because the list returned at the end comes from the cache and not from
  // this answer.
  std::unordered_map<std::string, UserPresence> presence;
  for (const Chat& chat : *received)
    if (chat.presence) presence[chat.dialog_id] = *chat.presence;

  CacheResult<bool> written = true;
  if (incremental) {
    auto rows = merged_rows(session, *received);
    if (!rows) return std::unexpected(WorkerError::cache(std::move(rows.error())));
    written = save_or_keep_chats(session, *rows);
  } else {
    written = save_or_keep_chat_list(session, std::span<const Chat>(*received));
  }
  if (!written) return std::unexpected(WorkerError::cache(std::move(written.error())));
  // While rows are kept only in memory the mark stays where the saved rows are: what they hold is
  // read from the portal again rather than lost with them.
  if (*written && session.unsaved.chats.empty()) {
    // A full disk is tolerated: the old mark remains, and the next refresh reads from there again.
    if (auto saved = save_last_chat_sync(session.cache, now); !saved && !is_disk_full(saved.error()))
      return std::unexpected(WorkerError::cache(std::move(saved.error())));
  }

  auto list = load_chat_list_or_kept(session);
  if (!list) return std::unexpected(WorkerError::cache(std::move(list.error())));
  for (Chat& chat : *list) {
    auto it = presence.find(chat.dialog_id);
    // Set on every row, so chats absent from this answer lose any earlier presence.
    chat.presence = it == presence.end() ? std::nullopt : std::optional<UserPresence>(it->second);
  }
  return std::move(*list);
}

}  // namespace qov
