#pragma once
// The synchronisation round run after every command and every 500 ms idle, and the single way a
// failed step is reported.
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

// A timer is due when it was reset (0) or its interval has passed on the monotonic clock.
inline bool timer_due(std::int64_t last_ms, std::int64_t now_ms, std::int64_t interval_ms) {
  return last_ms == 0 || now_ms - last_ms >= interval_ms;
}

void run_periodic_sync(WorkerState& state);

// Ends the session when the portal wants a new sign-in; a full disk posts CacheWriteStatus once and
// leaves the connection state alone; otherwise posts the status "{context}: {text}" and marks the
// client offline. The session may be gone afterwards: callers re-read the state.
void handle_worker_error(WorkerState& state, std::string_view context, WorkerError error);
// A cache write went through: a full disk reported before is over.
void note_cache_writes_ok(WorkerState& state);

void set_connection_status(WorkerState& state, bool online, std::string_view text);

// When the dialog is the open one: new messages and the window are due and a round runs at once.
void poke_dialog_sync(WorkerState& state, std::string_view dialog_id);

// Stores a changed unread counter of a cached chat and posts the reloaded list; silent otherwise.
void set_cached_unread(WorkerState& state, std::string_view dialog_id, std::uint32_t unread);

void handle_resync_all(WorkerState& state);

}  // namespace qov
