#include "worker/attachment_file.hpp"

#include <system_error>

#include "util/utf8.hpp"

namespace qov {

std::expected<AttachedFile, std::string> inspect_attachment_file(const std::filesystem::path& path) {
  const std::filesystem::path leaf = path.filename();
  std::string name;
#ifdef _WIN32
  const std::u8string u8 = leaf.u8string();
  name.assign(u8.begin(), u8.end());
#else
  name = leaf.native();
#endif
  if (name.empty() || !utf8_valid(name)) return std::unexpected(std::string("Некорректное имя файла"));

  std::error_code ec;
  // A link itself is refused: what is sent must be the file the user picked, not where a link
  // points at the time of the upload.
  const std::filesystem::file_status link = std::filesystem::symlink_status(path, ec);
  if (ec) return std::unexpected(name + ": файл недоступен");
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec) return std::unexpected(name + ": файл недоступен");
  // Anything but a regular file (a folder, a link, a pipe that would block the reader) is refused.
  if (std::filesystem::is_symlink(link) || !std::filesystem::is_regular_file(st)) {
    return std::unexpected(name + ": нужен обычный файл");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(name + ": файл недоступен");
  if (size == 0) return std::unexpected(name + ": пустой файл");
  if (size > kMaxAttachmentBytes) return std::unexpected(name + ": больше 25 МБ");
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::unexpected(name + ": файл недоступен");
  return AttachedFile{path, std::move(name), static_cast<std::uint64_t>(size), modified};
}

}  // namespace qov
