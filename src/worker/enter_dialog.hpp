#pragma once
// Entering a dialog, the lookups it shares with the other dialog steps, and the tests of the open
// dialog.
#include <cstdint>
#include <expected>
#include <string_view>

#include "api/api_error.hpp"
#include "api/records.hpp"
#include "api/worker_error.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::uint32_t kMessageWindowSize = 50;

// Takes the dialog id by value: a session that ends midway clears the state's copy.
void enter_dialog(WorkerState& state, std::string dialog_id, std::uint64_t generation);

// The dialog's chat row: the cached one, or one built from the portal's dialog information and stored.
std::expected<Chat, WorkerError> load_dialog_info(WorkerSession& session, std::string_view dialog_id,
                                                  std::int64_t now_wall_ms);
// The newest `limit` messages, through the newer list method when the chat id is known.
std::expected<MessagePage, ApiError> fetch_message_window(WorkerSession& session, std::string_view dialog_id,
                                                          const Chat& chat_row, std::uint32_t limit);

bool is_open_dialog_current(const WorkerState& state, std::string_view dialog_id);
bool is_open_dialog_at(const WorkerState& state, std::string_view dialog_id, std::uint64_t generation);
void forget_open_dialog(WorkerState& state);

}  // namespace qov
