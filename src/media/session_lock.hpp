#pragma once
// An exclusive, non-blocking lock on one file, held until released or destroyed (flock on Linux,
// LockFileEx on Windows). The lock file is opened without following a link.
#include <filesystem>
#include <optional>

namespace qov {

class SessionLock {
 public:
  SessionLock() = default;
  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  ~SessionLock() { release(); }

  // Creates the file when `create` is set. None when it cannot be opened or another holder has it.
  static std::optional<SessionLock> acquire(const std::filesystem::path& file, bool create);

  bool held() const;
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace qov
