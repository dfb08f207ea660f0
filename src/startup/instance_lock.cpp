#include "startup/instance_lock.hpp"

#include <cstdio>

#include "util/log.hpp"

namespace qov {

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    InstanceLock gone(std::move(*this));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

std::optional<InstanceLock> hold_data_dir(const DataDir& dir) {
  InstanceLockAttempt attempt = try_lock_data_dir(dir);
  switch (attempt.state) {
    case InstanceLockState::Held:
      return std::move(attempt.lock);
    case InstanceLockState::Unavailable:
      log::warn("startup", "блокировка папки данных недоступна: {}; запуск без неё", attempt.error);
      return InstanceLock();
    case InstanceLockState::Busy:
      break;
  }
  std::fprintf(stderr, "%s\n", kAlreadyRunningText);
  std::fflush(stderr);
  if (attempt.holder_pid && raise_running_client(*attempt.holder_pid)) {
    log::info("startup", "окно запущенного клиента {} поднято", *attempt.holder_pid);
  } else {
    log::info("startup", "окно запущенного клиента не поднято");
  }
  return std::nullopt;
}

}  // namespace qov
