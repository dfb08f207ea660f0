#include "worker/chat_info_commands.hpp"

#include "util/log.hpp"

namespace qov {

void handle_load_chat_info(WorkerState&, const cmd::LoadChatInfo&) {
  log::debug("worker", "LoadChatInfo: not handled yet");
}

void handle_search_members(WorkerState&, const cmd::SearchMembers&) {
  log::debug("worker", "SearchMembers: not handled yet");
}

void handle_update_members(WorkerState&, const cmd::UpdateMembers&) {
  log::debug("worker", "UpdateMembers: not handled yet");
}

void handle_save_description(WorkerState&, const cmd::SaveDescription&) {
  log::debug("worker", "SaveDescription: not handled yet");
}

}  // namespace qov
