#pragma once
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// Executes one command; false only for Shutdown.
bool dispatch_worker_command(WorkerState& state, WorkerCommand command);

}  // namespace qov
