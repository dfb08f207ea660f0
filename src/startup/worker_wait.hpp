#pragma once
// The shutdown wait for the worker: it polls the worker's finished state and never blocks on the join
// of a thread that is still running. A thread that does not finish in time is detached, so no joinable
// std::thread is ever destroyed.
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

namespace qov {

inline constexpr int kWorkerStopPolls = 150;
inline constexpr std::chrono::milliseconds kWorkerStopPollInterval{20};
inline constexpr std::string_view kWorkerStuckText =
    "qov-lite: воркер не завершился за 3 с; освобождение нативных ресурсов уведомлений может быть "
    "пропущено\n";

struct WorkerWait {
  int polls = kWorkerStopPolls;
  std::chrono::milliseconds interval = kWorkerStopPollInterval;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

// True when the worker finished and was joined; false after the warning on `err` and a detach.
bool wait_for_worker(std::thread& worker, const std::function<bool()>& finished, std::ostream& err,
                     const WorkerWait& wait = {});

// The same for a thread that has no finished state of its own: a small joiner thread takes it over and
// raises a flag once the join returned; a joiner that is still waiting at the end is detached with it.
bool stop_worker_thread(std::thread worker, std::ostream& err, const WorkerWait& wait = {});

}  // namespace qov
