/*
 * Reads and writes whole files through C stdio and reports a failure as the text of the current
 * errno. The writers clear errno, open the file and pass the owning handle to one shared routine,
 * so errno has to survive from the failed open until that routine turns it into text. Streams are
 * opened in binary mode, so bytes go through unchanged. The path helpers at the end convert only
 * on Windows; elsewhere the native bytes are used as they are.
 */
#include "config/file_io.hpp"
#include "util/errno_text.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qov {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::filesystem::path& path, bool write) {
#ifdef _WIN32
  return File(_wfopen(path.c_str(), write ? L"wb" : L"rb"));
#else
  return File(std::fopen(path.c_str(), write ? "wbe" : "rbe"));
#endif
}

// Created 0600 whatever the umask; a file that was already there is made 0600 as well.
File open_private_file(const std::filesystem::path& path) {
#ifdef _WIN32
  return open_file(path, true);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return File();
  // The mode given to open applies only to a file it creates, and the umask can cut it; setting it
  // on the descriptor covers both cases before any byte is written.
  if (::fchmod(fd, 0600) != 0) {
    // close may overwrite errno, which the caller still has to turn into text.
    const int err = errno;
    ::close(fd);
    errno = err;
    return File();
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  // From here the stream owns the descriptor; a null stream gives an empty handle.
  return File(f);
#endif
}

// Reaches only data the system already has, so the stdio buffer must be flushed first.
bool sync_file(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

}  // namespace

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  File f = open_file(path, false);
  if (!f) return std::unexpected(errno_text(errno != 0 ? errno : EIO));
  std::string out;
  char buf[8192];
  while (true) {
    errno = 0;
    std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short count means end of file or an error. A file of exactly 8192 bytes takes a second
    // read, which returns 0.
    if (n < sizeof buf) {
      if (std::ferror(f.get())) return std::unexpected(errno_text(errno != 0 ? errno : EIO));
      break;
    }
  }
  return out;
}

namespace {

std::expected<void, std::string> write_bytes(File f, std::string_view bytes, bool sync) {
  if (!f) return std::unexpected(errno_text(errno != 0 ? errno : EIO));
  errno = 0;
  // The order matters: fwrite fills the buffer, fflush hands it to the system, and only then can a
  // sync cover it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0 ||
      (sync && !sync_file(f.get()))) {
    return std::unexpected(errno_text(errno != 0 ? errno : EIO));
  }
  errno = 0;
  // Released first so that the deleter does not close the stream again; the result is checked
  // because closing can still report a write error.
  if (std::fclose(f.release()) != 0) return std::unexpected(errno_text(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes,
                                                  bool sync) {
  errno = 0;
  return write_bytes(open_file(path, true), bytes, sync);
}

std::expected<void, std::string> write_private_file_bytes(const std::filesystem::path& path,
                                                          std::string_view bytes) {
  errno = 0;
  return write_bytes(open_private_file(path), bytes, false);
}

}  // namespace qov

namespace qov {

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  auto u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
#else
  return path.native();
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

}  // namespace qov
