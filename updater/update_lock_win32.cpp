// Windows lock: LockFileEx over the whole range of the lock file, exclusive and without waiting.
// Closing the handle releases it. The lock file is never written to.
#ifdef _WIN32

#include "updater/platform.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {
namespace {

class Win32HeldLock final : public HeldLock {
 public:
  explicit Win32HeldLock(UniqueHandle h) : h_(std::move(h)) {}

 private:
  UniqueHandle h_;
};

class Win32Locker final : public UpdateLocker {
 public:
  std::expected<std::unique_ptr<HeldLock>, LockFailure> open_and_lock(
      const std::filesystem::path& path) override {
    UniqueHandle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return std::unexpected(LockFailure{LockFailure::Stage::open, last_sys_error()});
    OVERLAPPED ov{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                    &ov)) {
      return std::unexpected(LockFailure{LockFailure::Stage::lock, last_sys_error()});
    }
    return std::make_unique<Win32HeldLock>(std::move(h));
  }
};

}  // namespace

std::unique_ptr<UpdateLocker> make_native_locker() {
  return std::make_unique<Win32Locker>();
}

}  // namespace qovupd

#endif
