// Windows session lock: LockFileEx (exclusive, fail at once) on a file opened without following a
// reparse point.
#ifdef _WIN32
#include <windows.h>

#include "media/session_folders.hpp"
#include "media/session_lock.hpp"

namespace qov {

SessionLock::SessionLock(SessionLock&& other) noexcept : handle_(other.handle_) {
  // The source gives up the handle, so its destructor does not unlock what now belongs here.
  other.handle_ = nullptr;
}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  // Without this test, self-assignment would release the lock and lose it.
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

std::optional<SessionLock> SessionLock::acquire(const std::filesystem::path& file, bool create) {
  // Sharing read and write lets a second process open the file too, so the contest is decided by
  // the lock call below.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // The zeroed offset and maximal length lock the range from byte 0, which works even on an empty
  // file.
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(h);
    return std::nullopt;
  }
  SessionLock lock;
  lock.handle_ = h;
  return lock;
}

bool SessionLock::held() const {
  return handle_ != nullptr;
}

void SessionLock::release() {
  if (!handle_) return;
  // Unlocking has to name the same range that was locked.
  OVERLAPPED whole{};
  UnlockFileEx(static_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(GetCurrentProcessId());
}

}  // namespace qov
#endif
