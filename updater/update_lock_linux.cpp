// Linux lock: flock on the lock file, exclusive and without waiting. Closing the descriptor
// releases it. The lock file is never written to.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "updater/platform.hpp"
#include "updater/unique_fd.hpp"

namespace qovupd {
namespace {

class LinuxHeldLock final : public HeldLock {
 public:
  explicit LinuxHeldLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

class LinuxLocker final : public UpdateLocker {
 public:
  std::expected<std::unique_ptr<HeldLock>, LockFailure> open_and_lock(
      const std::filesystem::path& path) override {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(LockFailure{LockFailure::Stage::open, last_sys_error()});
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return std::unexpected(LockFailure{LockFailure::Stage::lock, last_sys_error()});
    }
    return std::make_unique<LinuxHeldLock>(std::move(fd));
  }
};

}  // namespace

std::unique_ptr<UpdateLocker> make_native_locker() {
  return std::make_unique<LinuxLocker>();
}

}  // namespace qovupd
