#pragma once
// One client per data directory for the client's whole life: two clients on one directory refresh the
// same session, the loser is told invalid_grant and signs both out. An exclusive lock on the file
// "instance.lock" in the data directory (flock here, LockFileEx on Windows) is taken before the session,
// the cache or the settings are read; the system drops it when the process ends, however it ends.
#include <cstdint>
#include <optional>
#include <string>

#include "config/data_dir.hpp"

namespace qov {

inline constexpr const char* kAlreadyRunningText = "Qov Zura уже запущен";
inline constexpr int kAlreadyRunningExit = 3;

// The held lock; released when destroyed (or with the process).
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
  InstanceLock(InstanceLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE as a number
};

enum class InstanceLockState {
  Held,
  Busy,         // another process holds it
  Unavailable,  // no data directory yet, or the file cannot be made (read-only): the start goes on
};

struct InstanceLockAttempt {
  InstanceLockState state = InstanceLockState::Unavailable;
  InstanceLock lock;
  std::optional<long> holder_pid;  // Busy: the process id the holder wrote, when readable
  std::string error;               // Unavailable: why
};

// Tries the lock without waiting; creates nothing but the lock file in an existing data directory. The
// holder writes its process id into the file.
InstanceLockAttempt try_lock_data_dir(const DataDir& dir);

// Brings the holder's window to the front where the platform lets another process do it; false when
// it could not.
bool raise_running_client(long pid);

// The start-up step: the lock, or none when another client holds it, after "Qov Zura уже запущен"
// went to standard error and its window was raised where possible. A lock that cannot be made is
// logged and the client starts without it.
std::optional<InstanceLock> hold_data_dir(const DataDir& dir);

}  // namespace qov
