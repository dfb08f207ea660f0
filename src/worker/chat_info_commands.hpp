#pragma once
// Chat information, members and description commands. Arms of dispatch_worker_command; each posts what its
// command promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_load_chat_info(WorkerState& state, const cmd::LoadChatInfo& command);
void handle_search_members(WorkerState& state, const cmd::SearchMembers& command);
void handle_update_members(WorkerState& state, const cmd::UpdateMembers& command);
void handle_save_description(WorkerState& state, const cmd::SaveDescription& command);

}  // namespace qov
