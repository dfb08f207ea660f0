#include "worker/chat_actions.hpp"

#include "util/log.hpp"

namespace qov {

void handle_rename_chat(WorkerState&, const cmd::RenameChat&) {
  log::debug("worker", "RenameChat: not handled yet");
}

void handle_mute_chat(WorkerState&, const cmd::MuteChat&) {
  log::debug("worker", "MuteChat: not handled yet");
}

void handle_pin_chat(WorkerState&, const cmd::PinChat&) {
  log::debug("worker", "PinChat: not handled yet");
}

void handle_leave_chat(WorkerState&, const cmd::LeaveChat&) {
  log::debug("worker", "LeaveChat: not handled yet");
}

void handle_delete_chat(WorkerState&, const cmd::DeleteChat&) {
  log::debug("worker", "DeleteChat: not handled yet");
}

void handle_create_chat(WorkerState&, const cmd::CreateChat&) {
  log::debug("worker", "CreateChat: not handled yet");
}

void handle_search_users(WorkerState&, const cmd::SearchUsers&) {
  log::debug("worker", "SearchUsers: not handled yet");
}

void handle_set_unread_mark(WorkerState&, const cmd::SetUnreadMark&) {
  log::debug("worker", "SetUnreadMark: not handled yet");
}

void handle_read_all(WorkerState&, const cmd::ReadAll&) {
  log::debug("worker", "ReadAll: not handled yet");
}

void handle_save_notification_prefs(WorkerState&, const cmd::SaveNotificationPrefs&) {
  log::debug("worker", "SaveNotificationPrefs: not handled yet");
}

void handle_set_window_active(WorkerState&, const cmd::SetWindowActive&) {
  log::debug("worker", "SetWindowActive: not handled yet");
}

}  // namespace qov
