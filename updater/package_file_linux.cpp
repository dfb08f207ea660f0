// Reading a package file on Linux. The path is opened without following a final symbolic link and
// without blocking, so a link, a folder, a pipe or a device is refused instead of read or waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "updater/platform.hpp"
#include "updater/unique_fd.hpp"

namespace qovupd {
namespace {

std::expected<Bytes, std::string> read_opened(int fd, const struct stat& st) {
  Bytes bytes;
  bytes.resize(std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), kPackageReadLimit));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done == kPackageReadLimit) break;
      // The file grew since fstat: keep reading up to the limit.
      bytes.resize(std::min(kPackageReadLimit, std::max<std::size_t>(done * 2, 65536)));
    }
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_sys_error().text);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::expected<Bytes, std::string> read_package(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == EISDIR) return std::unexpected(std::string(kChooseFileText));
    return std::unexpected(last_sys_error().text);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_sys_error().text);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kChooseFileText));
  try {
    return read_opened(fd.get(), st);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::generic_category().message(ENOMEM));
  }
}

}  // namespace qovupd
