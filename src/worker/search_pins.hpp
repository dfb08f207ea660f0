#pragma once
// In-chat search, message context and pins. Arms of dispatch_worker_command; each posts what its command
// promises.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_search_in_chat(WorkerState& state, const cmd::SearchInChat& command);
void handle_load_message_context(WorkerState& state, const cmd::LoadMessageContext& command);
void handle_set_message_pin(WorkerState& state, const cmd::SetMessagePin& command);
void handle_load_pins(WorkerState& state, const cmd::LoadPins& command);

}  // namespace qov
