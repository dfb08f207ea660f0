// Cache folders and file on Windows: they lie in the user's own profile folder, whose inherited
// access rules already keep other users out. A journal file is checked for a reparse point (a
// link), a folder, and whether it opens.
#ifdef _WIN32
#include <windows.h>

#include <system_error>

#include "cache/cache_files.hpp"

namespace qov::cache_files {

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<void, std::error_code> create_private_file(const std::filesystem::path&) {
  return {};
}

std::optional<std::string> foreign_entry(const std::filesystem::path&) {
  return std::nullopt;
}

std::optional<std::string> unusable_companion(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::system_category().message(static_cast<int>(code));
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "это ссылка";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "это не файл";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::system_category().message(static_cast<int>(GetLastError()));
  CloseHandle(h);
  return std::nullopt;
}

}  // namespace qov::cache_files
#endif
