#include "startup/worker_wait.hpp"

#include <atomic>
#include <memory>
#include <system_error>

namespace qov {

bool wait_for_worker(std::thread& worker, const std::function<bool()>& finished, std::ostream& err,
                     const WorkerWait& wait) {
  if (!worker.joinable()) return true;
  for (int i = 0; i < wait.polls; ++i) {
    if (finished()) {
      worker.join();
      return true;
    }
    wait.sleep(wait.interval);
  }
  err << kWorkerStuckText;
  err.flush();
  worker.detach();
  return false;
}

bool stop_worker_thread(std::thread worker, std::ostream& err, const WorkerWait& wait) {
  if (!worker.joinable()) return true;
  // Shared, so that a joiner that cannot start never destroys the joinable worker inside it.
  auto held = std::make_shared<std::thread>(std::move(worker));
  auto joined = std::make_shared<std::atomic<bool>>(false);
  std::thread joiner;
  try {
    joiner = std::thread([held, joined] {
      held->join();
      joined->store(true);
    });
  } catch (const std::system_error&) {
    // Nothing could tell when the worker ends: it is left running rather than waited for without limit.
    held->detach();
    err << kWorkerStuckText;
    err.flush();
    return false;
  }
  // A joiner left waiting keeps its reference: the worker is destroyed only after its join.
  return wait_for_worker(
      joiner, [&] { return joined->load(); }, err, wait);
}

}  // namespace qov
