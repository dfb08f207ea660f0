// Linux: the executable path from /proc/self/exe.
#include <system_error>

#include "util/exe_path.hpp"

namespace qov {

std::optional<std::filesystem::path> current_exe() {
  std::error_code ec;
  // With `ec` passed, a link that cannot be read, for instance when /proc is not mounted, gives
  // nullopt instead of an exception.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> current_exe_dir() {
  auto exe = current_exe();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace qov
