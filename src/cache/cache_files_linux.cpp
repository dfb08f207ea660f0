// Cache folders 0700 and the cache file 0600 on POSIX, whatever the umask.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache_files.hpp"
#include "util/errno_text.hpp"

namespace qov::cache_files {
namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

}  // namespace

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Climbs from the folder to its nearest existing ancestor and notes what is missing. For /a/b/c
  // with only /a present, the list becomes /a/b/c, /a/b.
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
      break;
    }
    if (errno != ENOENT) return std::unexpected(last_error());
    missing.push_back(p);
    // The root is its own parent, so without this test the climb would not end there.
    if (p == p.parent_path()) break;
  }
  // Backwards, so that a parent exists before its child is made. EEXIST is accepted because
  // another process may have made the folder since the stat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
  // O_EXCL makes the test and the creation one step and reports an existing entry, even a link, as
  // EEXIST. The umask can only take bits away from 0600.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(last_error());
  }
  ::close(fd);
  return {};
}

std::optional<std::string> foreign_entry(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return "это ссылка";
  if (st.st_uid != ::geteuid()) return "владелец — другой пользователь";
  return std::nullopt;
}

std::optional<std::string> unusable_companion(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return errno_text(errno);
  }
  if (S_ISLNK(st.st_mode)) return "это ссылка";
  if (!S_ISREG(st.st_mode)) return "это не файл";
  // The entry may change after lstat: O_NOFOLLOW refuses a link put there since, and O_NONBLOCK
  // keeps a pipe from stalling the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  ::close(fd);
  return std::nullopt;
}

}  // namespace qov::cache_files
#endif
