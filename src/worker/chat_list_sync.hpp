#pragma once
// Bringing the cached chat list in step with the portal: the changes since the last refresh merged
// into the cached rows, or the whole recent list when there is no usable mark.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "api/worker_error.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::int64_t kIncrementalWindowMs = 604'800'000;  // seven days

// Empty after trimming, equal to the dialog id, starting with "Чат " or exactly "Диалог".
bool is_placeholder_title(std::string_view title, std::string_view dialog_id);
// A received chat over its cached row.
Chat merge_chat(Chat received, const Chat& cached);
// True when the mark allows reading only the changes.
bool incremental_refresh_allowed(std::optional<std::int64_t> mark_ms, std::int64_t now_ms);

// The whole cached list afterwards, with the presence the portal attached to each chat. `now_ms` is
// the wall clock: it becomes the stored mark.
std::expected<std::vector<Chat>, WorkerError> refresh_chat_list(WorkerSession& session, std::int64_t now_ms);

}  // namespace qov
