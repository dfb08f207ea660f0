#pragma once
// The exclusive lock that serialises updater runs on one program folder.

#include <filesystem>
#include <memory>

#include "updater/sys_error.hpp"

namespace qovupd {

// Closing the handle releases the lock; the lock file itself stays.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

struct LockFailure {
  enum class Stage { open, lock } stage;
  SysError error;
};

class UpdateLocker {
 public:
  virtual ~UpdateLocker() = default;
  // Opens (creating when missing, never truncating) and locks without waiting.
  virtual std::expected<std::unique_ptr<HeldLock>, LockFailure> open_and_lock(
      const std::filesystem::path& path) = 0;
};

}  // namespace qovupd
