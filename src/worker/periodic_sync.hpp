#pragma once
// The synchronisation round run after every command and every 500 ms idle, and the single way a
// failed step is reported.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "api/worker_error.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::int64_t kChatListIntervalMs = 10'000;
inline constexpr std::int64_t kFullResyncIntervalMs = 1'800'000;
inline constexpr std::int64_t kFoldersIntervalMs = 30'000;
inline constexpr std::int64_t kNewMessagesIntervalMs = 2'000;
inline constexpr std::int64_t kWindowIntervalMs = 25'000;
inline constexpr std::int64_t kReadersIntervalMs = 12'000;
// While the portal cannot be reached, a round tries it again this often.
inline constexpr std::int64_t kOfflineRetryIntervalMs = 10'000;
// A rate-limited round doubles every interval, at most this many times (8x).
inline constexpr std::uint32_t kMaxSlowdown = 3;
// Uploads in a row are followed by one synchronisation this long after the last of them, and at
// the latest the longer wait after the first.
inline constexpr std::int64_t kUploadSyncDelayMs = 1'500;
inline constexpr std::int64_t kUploadSyncMaxDelayMs = 10'000;

// A timer is due when it was reset (0) or its interval has passed on the monotonic clock.
inline bool timer_due(std::int64_t last_ms, std::int64_t now_ms, std::int64_t interval_ms) {
  return last_ms == 0 || now_ms - last_ms >= interval_ms;
}

void run_periodic_sync(WorkerState& state);

// Ends the session when the portal wants a new sign-in; a call that gave way to a command only ends
// the round; a full disk posts CacheWriteStatus once and leaves the connection state alone; otherwise
// posts the status "{context}: {text}" and marks the client offline. The session may be gone afterwards:
// callers re-read the state.
void handle_worker_error(WorkerState& state, std::string_view context, WorkerError error);
// A cache write went through: a full disk reported before is over.
void note_cache_writes_ok(WorkerState& state);

// A network-class failure: background rounds wait for the offline retry interval; commands still
// try the portal.
void mark_unreachable(WorkerState& state);

// Online clears the unreachable state.
void set_connection_status(WorkerState& state, bool online, std::string_view text);

// When the dialog is the open one: new messages and the window are due and a round runs at once.
void poke_dialog_sync(WorkerState& state, std::string_view dialog_id);

// Stores a changed unread counter of a cached chat and posts the reloaded list; silent otherwise.
void set_cached_unread(WorkerState& state, std::string_view dialog_id, std::uint32_t unread);

void handle_resync_all(WorkerState& state);

}  // namespace qov
