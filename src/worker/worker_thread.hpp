#pragma once
// The worker thread "qov-worker": its start, its receive loop and its end.
#include <thread>

#include "util/channel.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::chrono::milliseconds kWorkerIdleWait{500};

struct WorkerHandle {
  Sender<WorkerCommand> commands;
  std::thread thread;
};

// Starts thread qov-worker; the process stops with "spawn qov-worker" when it cannot be created.
WorkerHandle spawn_worker(WorkerConfig config);

// The thread body: media threads, the stored session, then commands until Shutdown or until every
// sender is gone.
void worker_thread_main(Receiver<WorkerCommand> commands, WorkerConfig config);

// The start of the thread body without the loop, for tests that drive the worker step by step:
// starts the media threads and runs the stored session (entering the --open-dialog dialog or one
// synchronisation round).
WorkerState start_worker_state(WorkerConfig config);

}  // namespace qov
