// Session file steps on POSIX: open/read/write/fsync/rename/unlink with modes 0600 (files) and 0700
// (folders made here). The folder is synced after a rename so the new file survives a crash.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "auth/session_file.hpp"
#include "util/errno_text.hpp"

namespace qov::session_file {
namespace {

std::string sys_text(int err) {
  return errno_text(err);
}

// write() may take only part of the data: if 4 of 10 bytes go out, the next pass sends the other
// 6. On false, errno still holds the write error for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<std::optional<std::string>, ReadError> read_all(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (err == ENOENT || err == ENOTDIR) return std::optional<std::string>{};
    return std::unexpected(ReadError{ReadFailure::Other, sys_text(err)});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return std::unexpected(ReadError{ReadFailure::Other, sys_text(err)});
  }
  // The limit is 4294967296 bytes: a file of exactly that size is refused, one byte less is read.
  if (static_cast<std::uint64_t>(st.st_size) >= (std::uint64_t{1} << 32)) {
    ::close(fd);
    return std::unexpected(ReadError{ReadFailure::TooLarge, {}});
  }
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(ReadError{ReadFailure::Other, sys_text(err)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked again while reading, since the file can grow after fstat() and a pipe or device
    // reports no useful size.
    if (out.size() >= (std::size_t{1} << 32)) {
      ::close(fd);
      return std::unexpected(ReadError{ReadFailure::TooLarge, {}});
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

// Walks up from `dir` to the nearest existing folder, noting what is missing, then creates it in
// reverse so that each parent comes first. With only /a present, /a/b/c notes c, b and creates b,
// c. Folders that already exist keep their mode.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(sys_text(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(sys_text(errno));
    missing.push_back(p);
    // The root is its own parent, so the loop would not end there by itself.
    if (p == p.parent_path()) break;
  }
  // EEXIST passes because another process may have made the folder since the stat() above.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(sys_text(errno));
  return {};
}

std::expected<void, std::string> write_new_synced(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(sys_text(errno));
  // fsync() runs only after a full write, so errno belongs to the step that failed; it is saved
  // before the cleanup calls can change it.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(sys_text(err));
  }
  // close() can be the first call to report a delayed write error, so its failure also counts as a
  // failed write.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(sys_text(err));
  }
  return {};
}

std::expected<void, std::string> replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Both paths must be on the same file system, otherwise rename() fails.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(sys_text(errno));
  std::filesystem::path dir = to.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Sync errors are not reported: the rename has already taken effect, and an error would tell the
  // caller that the old file is still in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<void, std::string> remove_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return std::unexpected(sys_text(errno));
}

void remove_quietly(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

}  // namespace qov::session_file
#endif
