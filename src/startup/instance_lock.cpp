/*
 * Turns one lock attempt into an owned lock or an exit status, and defines how a held lock is
 * replaced by assignment.
 */
#include "startup/instance_lock.hpp"

#include <cstdio>

#include "util/log.hpp"

namespace qov {

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // gone takes over the old handle and releases it when this block ends.
    InstanceLock gone(std::move(*this));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

std::expected<InstanceLock, int> hold_data_dir(const DataDir& dir) {
  InstanceLockAttempt attempt = try_lock_data_dir(dir);
  switch (attempt.state) {
    case InstanceLockState::Held:
      // The move leaves -1 in attempt, so its destructor does not release the lock.
      return std::move(attempt.lock);
    case InstanceLockState::Refused:
      std::fprintf(stderr, "%s: %s\n", kDataDirLockFailedText, attempt.error.c_str());
      std::fflush(stderr);
      return std::unexpected(kDataDirLockFailedExit);
    case InstanceLockState::Busy:
      break;
  }
  std::fprintf(stderr, "%s\n", kAlreadyRunningText);
  std::fflush(stderr);
  // Raising the window is optional; the exit status is the same either way.
  if (attempt.holder_pid && raise_running_client(*attempt.holder_pid)) {
    log::info("startup", "окно запущенного клиента {} поднято", *attempt.holder_pid);
  } else {
    log::info("startup", "окно запущенного клиента не поднято");
  }
  return std::unexpected(kAlreadyRunningExit);
}

}  // namespace qov
