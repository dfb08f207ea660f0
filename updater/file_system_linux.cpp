// Linux file operations: every entry the updater creates, renames or deletes is reached through
// its parent folder opened without following a symbolic link, so a link planted in place of the
// staging folder (or of a file in it) is never followed.
// Implements: examine, read, create-new + fsync, copy + fsync, permissions, rename + folder fsync,
// folder create/remove, file delete. No ownership or extended attributes are copied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "updater/file_system.hpp"
#include "updater/platform.hpp"
#include "updater/unique_fd.hpp"

namespace qovupd {
namespace {

namespace fs = std::filesystem;

// Carries out each file operation as a short chain of system calls that stops at the first failure
// and returns the system error. Operations that change an entry first call open_parent and then
// use the *at calls with the folder descriptor and the bare name, so a folder swapped in between
// does not redirect them. New content passes through write_all and then sync_and_close, so success
// means it was flushed. The error is taken from errno at once, before the UniqueFd destructors can
// change it.
std::unexpected<SysError> sys_fail() {
  return std::unexpected(last_sys_error());
}

// A name that has meaning only together with its open folder; the descriptor must live until the
// last *at call that uses the name.
struct Entry {
  UniqueFd dir;
  std::string name;
};

SysResult<Entry> open_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare name such as "client" has an empty parent, which open would reject.
  if (parent.empty()) parent = ".";
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sys_fail();
  return Entry{UniqueFd(fd), path.filename().string()};
}

// A write may take only part of the data: if 6 of 10 bytes are accepted, the next call starts at
// offset 6 with the other 4.
SysResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_fail();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

SysResult<void> sync_and_close(UniqueFd& fd) {
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return sys_fail();
  }
  // Closed explicitly because some file systems report a failed write only here. EINTR counts as
  // done: Linux has already released the descriptor, and a second close could hit a reused number.
  if (fd.close() != 0 && errno != EINTR) return sys_fail();
  return {};
}

class LinuxFileSystem final : public FileSystem {
 public:
  SysResult<EntryKind> examine(const fs::path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return sys_fail();
    if (S_ISREG(st.st_mode)) return EntryKind::regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    if (S_ISLNK(st.st_mode)) return EntryKind::symlink;
    return EntryKind::other;
  }

  SysResult<std::string> read_all(const fs::path& path) override {
    // Unlike the source of copy_file, a symbolic link as the last part of the path is followed
    // here.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return sys_fail();
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return sys_fail();
      }
      if (n == 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

  SysResult<void> write_new_synced(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    auto e = open_parent(path);
    if (!e) return std::unexpected(e.error());
    UniqueFd fd(
        ::openat(e->dir.get(), e->name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return sys_fail();
    if (auto w = write_all(fd.get(), bytes); !w) return w;
    return sync_and_close(fd);
  }

  SysResult<void> copy_file(const fs::path& from, const fs::path& to) override {
    UniqueFd src(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!src) return sys_fail();
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return sys_fail();
    auto e = open_parent(to);
    if (!e) return std::unexpected(e.error());
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100755
    // becomes 0755.
    const mode_t mode = st.st_mode & 07777;
    UniqueFd dst(
        ::openat(e->dir.get(), e->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!dst) return sys_fail();
    // The mode given to openat is cut by the umask and ignored for a file that already exists, so
    // it is set again on the descriptor.
    if (::fchmod(dst.get(), mode) != 0) return sys_fail();
    // One mebibyte, on the heap rather than the stack.
    std::vector<std::uint8_t> buf(1 << 20);
    for (;;) {
      const ssize_t n = ::read(src.get(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return sys_fail();
      }
      if (n == 0) break;
      if (auto w = write_all(dst.get(), std::span(buf).first(static_cast<std::size_t>(n))); !w) return w;
    }
    return sync_and_close(dst);
  }

  SysResult<void> copy_permissions(const fs::path& from, const fs::path& to) override {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return sys_fail();
    auto e = open_parent(to);
    if (!e) return std::unexpected(e.error());
    // Read access is enough, as fchmod depends on ownership and not on how the file was opened.
    // Setting the mode through the descriptor ensures that a link is refused, not followed.
    UniqueFd fd(::openat(e->dir.get(), e->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return sys_fail();
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return sys_fail();
    return {};
  }

  SysResult<void> rename_replace(const fs::path& from, const fs::path& to) override {
    auto src = open_parent(from);
    if (!src) return std::unexpected(src.error());
    auto dst = open_parent(to);
    if (!dst) return std::unexpected(dst.error());
    // Within one file system the switch is atomic: another process sees the old target or the new
    // one. Across file systems it fails with EXDEV, and nothing is copied instead.
    if (::renameat(src->dir.get(), src->name.c_str(), dst->dir.get(), dst->name.c_str()) != 0)
      return sys_fail();
    // The rename has happened; a failing folder flush must not make the caller undo it.
    (void)::fsync(dst->dir.get());
    return {};
  }

  SysResult<void> create_folder(const fs::path& path) override {
    auto e = open_parent(path);
    if (!e) return std::unexpected(e.error());
    // Only the owner can enter the new folder or change its content. An existing entry, whatever
    // its kind, gives EEXIST.
    if (::mkdirat(e->dir.get(), e->name.c_str(), 0700) != 0) return sys_fail();
    return {};
  }

  SysResult<void> remove_file(const fs::path& path) override {
    auto e = open_parent(path);
    if (!e) return std::unexpected(e.error());
    // Without flags this refuses a folder, and for a symbolic link it removes the link itself.
    if (::unlinkat(e->dir.get(), e->name.c_str(), 0) != 0) return sys_fail();
    return {};
  }

  SysResult<void> remove_empty_folder(const fs::path& path) override {
    auto e = open_parent(path);
    if (!e) return std::unexpected(e.error());
    // AT_REMOVEDIR gives rmdir behaviour: a folder that still has entries is left alone and
    // reported as an error.
    if (::unlinkat(e->dir.get(), e->name.c_str(), AT_REMOVEDIR) != 0) return sys_fail();
    return {};
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<LinuxFileSystem>();
}

}  // namespace qovupd
