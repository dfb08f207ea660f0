#pragma once
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// Load or one edit of the personal folders, answered with PersonalFoldersSaved; a command of another
// session, or one in the locked mode, is dropped without a reply.
void handle_personal_folders_op(WorkerState& state, const cmd::PersonalFoldersOp& command);

}  // namespace qov
