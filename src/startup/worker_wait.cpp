#include "startup/worker_wait.hpp"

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

}  // namespace qov
