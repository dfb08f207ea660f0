#pragma once
// File steps of the session file, one implementation per platform. Error texts are the system's.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::session_file {

enum class ReadFailure { TooLarge, Other };

// The whole file; none when it (or its folder) does not exist. Files of 4 GiB or more are refused
// before they are read.
struct ReadError {
  ReadFailure kind;
  std::string text;
};
std::expected<std::optional<std::string>, ReadError> read_all(const std::filesystem::path& path);

// Creates `dir` and every missing parent; folders made here are private to the user.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Creates `path` exclusively (failing when it exists), private to the user, writes `bytes`, flushes
// them to disk and closes it; a failed write or flush removes the file again.
std::expected<void, std::string> write_new_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing it in one step.
std::expected<void, std::string> replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the file; a file that is not there counts as deleted.
std::expected<void, std::string> remove_if_present(const std::filesystem::path& path);

// Best effort, errors ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace qov::session_file
