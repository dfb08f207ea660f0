// Linux: open(2) with O_NOFOLLOW; reads with O_NONBLOCK so a FIFO swapped in never blocks, and
// creates with O_CREAT | O_EXCL so a planted link or a racing writer is never written through.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "util/errno_text.hpp"
#include "worker/file_io.hpp"

namespace qov {

namespace {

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
    if (errno == ELOOP) return std::unexpected(AttachmentReadFault::Changed);
    return std::unexpected(AttachmentReadFault::Open);
  }
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return std::unexpected(AttachmentReadFault::Metadata);
  if (!unchanged(before, size, modified)) return std::unexpected(AttachmentReadFault::Changed);

  std::string bytes;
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

  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return std::unexpected(AttachmentReadFault::Metadata);
  if (!unchanged(after, size, modified)) return std::unexpected(AttachmentReadFault::Changed);
  return bytes;
}

std::expected<bool, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(errno_text(errno));
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::close(fd.release()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(path.c_str());
    return std::unexpected(errno_text(failure));
  }
  return true;
}

namespace {
constexpr std::intptr_t kNoHandle = -1;
}  // namespace

std::expected<std::optional<NewFile>, std::string> NewFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<NewFile>();
    return std::unexpected(std::system_category().message(errno));
  }
  return std::optional<NewFile>(NewFile(path, fd));
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)), kept_(other.kept_) {
  other.kept_ = true;
}

NewFile::~NewFile() {
  if (!kept_) discard();
}

void NewFile::discard() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
  ::unlink(path_.c_str());
  kept_ = true;
}

std::expected<void, std::string> NewFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return std::unexpected(std::system_category().message(EBADF));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::system_category().message(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> NewFile::finish() {
  if (handle_ == kNoHandle) return std::unexpected(std::system_category().message(EBADF));
  if (::close(static_cast<int>(std::exchange(handle_, kNoHandle))) != 0) {
    const int failure = errno;
    discard();
    return std::unexpected(std::system_category().message(failure));
  }
  kept_ = true;
  return {};
}

}  // namespace qov
#endif
