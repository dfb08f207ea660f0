// Cache folders and file on Windows: they lie in the user's own profile folder, whose inherited
// access rules already keep other users out.
#ifdef _WIN32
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

}  // namespace qov::cache_files
#endif
