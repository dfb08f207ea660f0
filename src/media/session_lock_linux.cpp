// Linux session lock: flock on a file opened with O_NOFOLLOW. Locks belong to the open file, so a
// second open of the same file in this process conflicts too.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "media/session_folders.hpp"
#include "media/session_lock.hpp"

namespace qov {

SessionLock::SessionLock(SessionLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<SessionLock> SessionLock::acquire(const std::filesystem::path& file, bool create) {
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) return std::nullopt;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return std::nullopt;
  }
  SessionLock lock;
  lock.fd_ = fd;
  return lock;
}

bool SessionLock::held() const {
  return fd_ >= 0;
}

void SessionLock::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(::getpid());
}

}  // namespace qov
#endif
