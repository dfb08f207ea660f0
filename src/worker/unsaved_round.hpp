#pragma once
// What a full disk left unsaved (fetched data, refreshed tokens) is tried again at the start of every
// round and once more at exit; the full-disk notice stays up while anything is kept.
#include "worker/worker_state.hpp"

namespace qov {

void retry_unsaved(WorkerState& state);
// Puts the notice up while data is kept, and takes it down after what was kept has been saved.
void report_unsaved(WorkerState& state);
// The worker's last chance before it ends.
void save_unsaved_at_exit(WorkerState& state);

}  // namespace qov
