#pragma once
// One client per data directory for the client's whole life: two clients on one directory refresh the
// same session, the loser is told invalid_grant and signs both out. An exclusive lock on the file
// "instance.lock" in the data directory (flock here, LockFileEx on Windows) is taken before the session,
// the cache or the settings are read; the system drops it when the process ends, however it ends. The
// directory is made for it on the first start, so that two first starts are not both the only one.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "config/data_dir.hpp"

namespace qov {

inline constexpr const char* kAlreadyRunningText = "Qov Zura уже запущен";
inline constexpr const char* kDataDirLockFailedText = "Qov Zura не запущен: не удалось занять папку данных";
inline constexpr int kAlreadyRunningExit = 5;
inline constexpr int kDataDirLockFailedExit = 6;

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
  Busy,     // another process holds it
  Refused,  // the folder or the file cannot be made or opened, or a link or a foreign file is in its place
};

struct InstanceLockAttempt {
  InstanceLockState state = InstanceLockState::Refused;
  InstanceLock lock;
  std::optional<long> holder_pid;  // Busy: the process id the holder wrote, when readable
  std::string error;               // Refused: why
};

// Tries the lock without waiting; creates the data directory (private to the user) when missing and the
// lock file in it. The holder writes its process id into the file.
InstanceLockAttempt try_lock_data_dir(const DataDir& dir);

// Brings the holder's window to the front where the platform lets another process do it; false when
// it could not.
bool raise_running_client(long pid);

// The start-up step: the lock, or the exit status the start ends with: kAlreadyRunningExit after
// "Qov Zura уже запущен" went to standard error and the holder's window was raised where possible;
// kDataDirLockFailedExit after the reason the lock cannot be taken (no client runs unlocked).
std::expected<InstanceLock, int> hold_data_dir(const DataDir& dir);

}  // namespace qov
