// Linux: open(2) with O_NOFOLLOW; reads with O_NONBLOCK so a FIFO swapped in never blocks, and
// creates with O_CREAT | O_EXCL so a planted link or a racing writer is never written through. A
// part file is held with flock(2) and renamed with RENAME_NOREPLACE (a hard link where the file
// system has no such rename).
#ifndef _WIN32
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>
#include <utility>

#include "util/errno_text.hpp"
#include "util/log.hpp"
#include "worker/file_io.hpp"

namespace qov {

namespace {

// Owns one descriptor and closes it on every way out, so the early returns below need no cleanup.
// Copying is deleted because two owners would close the same number twice; release() hands the
// descriptor over and leaves -1, which the destructor skips.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// file_clock need not share its epoch with the system clock, so the stat time is converted before
// it is compared. The nanoseconds are kept because unchanged() tests for exact equality.
std::filesystem::file_time_type mtime_of(const struct stat& st) {
  using namespace std::chrono;
  const sys_time<nanoseconds> sys{seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)};
  return file_clock::from_sys(sys);
}

bool unchanged(const struct stat& st, std::uint64_t size, std::filesystem::file_time_type modified) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size && mtime_of(st) == modified;
}

}  // namespace

std::expected<std::string, AttachmentReadFault> read_attachment_bytes(
    const std::filesystem::path& path, std::uint64_t size, std::filesystem::file_time_type modified) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a link; that counts as
    // a changed file, not as a failure to open.
    if (errno == ELOOP) return std::unexpected(AttachmentReadFault::Changed);
    return std::unexpected(AttachmentReadFault::Open);
  }
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return std::unexpected(AttachmentReadFault::Metadata);
  if (!unchanged(before, size, modified)) return std::unexpected(AttachmentReadFault::Changed);

  std::string bytes;
  // The spare byte reveals growth. With size 100 the buffer takes 101 bytes: a file grown to 150
  // fills it, have becomes 101 and the result is Changed, while an exact file stops at n == 0 with
  // have 100.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(AttachmentReadFault::Read);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have != size) return std::unexpected(AttachmentReadFault::Changed);
  bytes.resize(have);

  // A rewrite during the read can leave the byte count as it was, so kind, size and time are
  // compared again on the same descriptor.
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return std::unexpected(AttachmentReadFault::Metadata);
  if (!unchanged(after, size, modified)) return std::unexpected(AttachmentReadFault::Changed);
  return bytes;
}

namespace {

constexpr std::intptr_t kNoHandle = -1;

std::string random_part_name() {
  std::random_device device;
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return fmt::format("{}{:016x}{}", kPartFilePrefix, bits, kPartFileSuffix);
}

// At least one character must stand between prefix and suffix: the bare ".qov-zura-.part" is 15
// characters long, not more than 10 + 5, and is refused.
bool is_part_name(std::string_view name) {
  return name.size() > kPartFilePrefix.size() + kPartFileSuffix.size() && name.starts_with(kPartFilePrefix) &&
         name.ends_with(kPartFileSuffix);
}

}  // namespace

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& folder) {
  // A name collision is retried with a new random name for attempts 0 to 7; on the ninth try
  // EEXIST is returned like any other error.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = folder / random_part_name();
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST && attempt < 8) continue;
      return std::unexpected(errno_text(errno));
    }
    // Nobody else can have it yet: the lock only tells the start-up sweep that a writer lives.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int failure = errno;
      ::unlink(path.c_str());
      return std::unexpected(errno_text(failure));
    }
    return PartFile(std::move(path), fd.release());
  }
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

// The name is removed while the lock is still held; closing first would release the lock with the
// file still in the folder. After a move or a publish there is no handle, and nothing is touched.
PartFile::~PartFile() {
  if (handle_ == kNoHandle) return;
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> PartFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return std::unexpected(errno_text(EBADF));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    // write(2) may accept only part of the bytes, so the loop goes on from the first unwritten
    // one.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> PartFile::flush() {
  if (handle_ == kNoHandle) return std::unexpected(errno_text(EBADF));
  // EINVAL means the descriptor does not support syncing, which is not treated as a failed write.
  if (::fdatasync(static_cast<int>(handle_)) != 0 && errno != EINVAL)
    return std::unexpected(errno_text(errno));
  return {};
}

std::expected<bool, std::string> PartFile::publish_as(const std::filesystem::path& target) {
  if (handle_ == kNoHandle) return std::unexpected(errno_text(EBADF));
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    // EINVAL and ENOSYS say the no-replace rename is unavailable here; other errors are real
    // failures and end the attempt.
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno_text(errno));
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(path_.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return std::unexpected(errno_text(errno));
    }
    ::unlink(path_.c_str());
  }
  path_ = target;
  // Clearing handle_ keeps the destructor from unlinking path_, which now names the finished file.
  // The rename has already succeeded, so a close error is only logged.
  if (::close(static_cast<int>(std::exchange(handle_, kNoHandle))) != 0 && errno != EINTR)
    log::warn("files", "закрытие {}: {}", path_.string(), errno_text(errno));
  return true;
}

void remove_abandoned_part_files(const std::filesystem::path& folder, const std::function<bool()>& stop) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (stop && stop()) return;
    const std::filesystem::path path = it->path();
    if (!is_part_name(path.filename().string())) continue;
    // The lock taken on this descriptor lasts until fd is destroyed at the end of the iteration,
    // so the identity check and the unlink both run under it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat open_st {};
    if (::fstat(fd.get(), &open_st) != 0 || !S_ISREG(open_st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live download holds it
    // The name still leads to the file whose lock was free (a finished download moves it away).
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != open_st.st_dev ||
        named.st_ino != open_st.st_ino)
      continue;
    if (::unlink(path.c_str()) == 0) log::info("files", "удалён недокачанный файл {}", path.string());
  }
}

}  // namespace qov
#endif
