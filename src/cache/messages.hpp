#pragma once
// Cached messages and read marks (tables messages and readers).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "cache/cache_db.hpp"

namespace qov {

inline constexpr std::int64_t kCachedWindowLimit = 200;

// One read mark of a dialog: the newest message this user has read.
struct ReaderEntry {
  std::int64_t user_id = 0;
  std::string name;
  std::int64_t message_id = 0;
  friend bool operator==(const ReaderEntry&, const ReaderEntry&) = default;
};

// The newest `limit` messages by id, returned in ascending id order; a negative limit is no limit.
CacheResult<std::vector<ChatMessage>> load_messages(CacheDb& db, std::string_view dialog_id,
                                                    std::int64_t limit);
// One transaction; the edited flag is merged with what was stored (see messages.cpp).
CacheResult<void> upsert_messages(CacheDb& db, std::span<const ChatMessage> messages);
CacheResult<void> delete_messages(CacheDb& db, std::string_view dialog_id, std::span<const std::int64_t> ids);
CacheResult<std::optional<std::int64_t>> max_message_id(CacheDb& db, std::string_view dialog_id);
// Every row with that id, in any dialog; returns the number of rows changed.
CacheResult<std::int64_t> mark_message_edited(CacheDb& db, std::int64_t message_id);

// Highest message id first.
CacheResult<std::vector<ReaderEntry>> load_readers(CacheDb& db, std::string_view dialog_id);
// Always clears the dialog's readers, even for an empty list. A user listed twice keeps the entry
// with the highest message id.
CacheResult<void> replace_readers(CacheDb& db, std::string_view dialog_id,
                                  std::span<const ReaderEntry> entries);

}  // namespace qov
