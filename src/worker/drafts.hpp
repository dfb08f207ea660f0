#pragma once
// The composer's unsent texts in the account's cache: written as the application hands them over, read
// once per session.
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

void handle_save_draft(WorkerState& state, const cmd::SaveDraft& command);
void handle_load_drafts(WorkerState& state, const cmd::LoadDrafts& command);

}  // namespace qov
