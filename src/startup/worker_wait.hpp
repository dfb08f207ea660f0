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

}  // namespace qov
