// The running executable's path from /proc/self/exe (already free of symbolic links).
#include <unistd.h>

#include <string>

#include "updater/platform.hpp"

namespace qovupd {

SysResult<std::filesystem::path> own_executable_path() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::unexpected(last_sys_error());
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qovupd
