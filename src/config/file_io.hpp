#pragma once
// Whole-file reads and replacing writes with the system's error texts.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qov {

// The file's bytes, or the system's description of the failure ("No such file or directory").
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates the file and writes `bytes`; with `sync`, waits until they are on disk.
std::expected<void, std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes,
                                                  bool sync);
// The same for a file only its user may read (0600 on POSIX, whatever the umask); no sync.
std::expected<void, std::string> write_private_file_bytes(const std::filesystem::path& path,
                                                          std::string_view bytes);

}  // namespace qov

namespace qov {

// UTF-8 text of a path for messages, and a path from UTF-8 text; neither throws.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace qov
