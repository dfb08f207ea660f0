/*
 * Reads the newest messages of one dialog from a cache file and then looks up the users who wrote
 * them. The messages decide the outcome, while the users are an extra that may be left empty.
 */
#include "history/history_read.hpp"

#include <algorithm>
#include <system_error>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "history/fast_history.hpp"

namespace qov {

// The linear search keeps the order of first occurrence and suits the short lists read here:
// authors 7, 0, 3, 7 give 7, 3.
std::vector<std::int64_t> author_ids(std::span<const ChatMessage> messages) {
  std::vector<std::int64_t> ids;
  for (const ChatMessage& m : messages) {
    if (m.author_id == 0 || std::find(ids.begin(), ids.end(), m.author_id) != ids.end()) continue;
    ids.push_back(m.author_id);
  }
  return ids;
}

std::optional<CachedDialog> read_cached_dialog(const std::filesystem::path& cache_file,
                                               std::string_view dialog_id) {
  // The read-only open must not be what finds out that the account has no cache yet.
  std::error_code ec;
  const auto st = std::filesystem::status(cache_file, ec);
  if (ec || !std::filesystem::exists(st)) return std::nullopt;
  auto db = open_cache_readonly(cache_file);
  if (!db) return std::nullopt;
  auto messages = load_messages(*db, dialog_id, kFastHistoryLimit);
  if (!messages || messages->empty()) return std::nullopt;
  CachedDialog out;
  out.messages = std::move(*messages);
  // Taken from out.messages because the local result was moved from just above.
  const std::vector<std::int64_t> ids = author_ids(out.messages);
  if (auto users = load_users_by_ids(*db, ids)) out.users = std::move(*users);
  return out;
}

}  // namespace qov
