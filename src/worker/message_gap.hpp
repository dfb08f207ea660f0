#pragma once
// The open dialog's hole: ids between `low` and `high` that may be missing from the cache after a
// window of the newest messages was stored above what was cached. The cache holds the messages up to
// `low` and from `high` on; the hole is fetched newest-first, page by page across rounds, and is
// kept in the cache so a restart goes on filling it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "cache/cache_db.hpp"
#include "cache/cache_error.hpp"

namespace qov {

struct MessageGap {
  std::int64_t low = 0;   // the newest id known to be contiguous with the older history
  std::int64_t high = 0;  // the oldest id of the newer block
  friend bool operator==(const MessageGap&, const MessageGap&) = default;
};

CacheResult<std::optional<MessageGap>> load_message_gap(CacheDb& db, std::string_view dialog_id);
CacheResult<void> save_message_gap(CacheDb& db, std::string_view dialog_id,
                                   const std::optional<MessageGap>& gap);

// The hole after a window of the newest messages (oldest id `window_oldest`, `full` when it held as
// many as were asked for) was stored over a cache whose newest id was `cached_newest` (0: nothing
// cached). A full window above the cache opens a hole, or widens the known one down to its low end;
// a window reaching into the hole narrows or closes it.
std::optional<MessageGap> gap_after_window(std::optional<MessageGap> gap, std::int64_t cached_newest,
                                           std::int64_t window_oldest, bool full);

struct WorkerSession;

// Stores the hole a window opened (kept in memory with the window when the cache cannot take it);
// for the places that store a window.
CacheResult<void> note_window_stored(WorkerSession& session, std::string_view dialog_id,
                                     std::int64_t cached_newest, std::int64_t window_oldest, bool full);

}  // namespace qov
