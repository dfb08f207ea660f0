#pragma once
// Chat actions, user search, read marks of whole chats, notification settings and the window focus. Arms of
// dispatch_worker_command; each posts what its command promises.
#include <optional>
#include <string>
#include <string_view>

#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// Posts ChatActionResult; `dialog_id` only when the chat left the list.
void post_chat_action_result(const WorkerState& state, bool success, std::string text,
                             std::optional<std::string> dialog_id);
// Removes a chat the user left, hid or deleted: closes it when open, deletes its cached row, readers
// and open-dialog mark, and posts the cached list and then the result (`success` false: the chat left
// the list, yet what was asked did not happen).
void forget_chat(WorkerState& state, const std::string& dialog_id, std::string_view text,
                 bool success = true);

void handle_rename_chat(WorkerState& state, const cmd::RenameChat& command);
void handle_mute_chat(WorkerState& state, const cmd::MuteChat& command);
void handle_pin_chat(WorkerState& state, const cmd::PinChat& command);
void handle_leave_chat(WorkerState& state, const cmd::LeaveChat& command);
void handle_delete_chat(WorkerState& state, const cmd::DeleteChat& command);
void handle_create_chat(WorkerState& state, const cmd::CreateChat& command);
void handle_search_users(WorkerState& state, const cmd::SearchUsers& command);
void handle_set_unread_mark(WorkerState& state, const cmd::SetUnreadMark& command);
void handle_read_all(WorkerState& state, const cmd::ReadAll& command);
void handle_save_notification_prefs(WorkerState& state, const cmd::SaveNotificationPrefs& command);
void handle_set_window_active(WorkerState& state, const cmd::SetWindowActive& command);

}  // namespace qov
