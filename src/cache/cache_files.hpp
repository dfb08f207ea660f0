#pragma once
// File-system steps of opening a cache that must keep the cached messages private to the user.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qov::cache_files {

// Creates `folder` and every missing parent; folders made here are private to the user. Folders
// that already exist are left as they are.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

// Creates `path` empty and private to the user when it does not exist, so that the database and
// the journal files SQLite makes beside it never start readable by others. An existing file is
// left as it is.
std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path);

// Why an existing cache folder or file must not be used: it is a link (which could lead into
// another user's files) or another user owns it (who could read or plant what it holds). None when
// it is the user's own or missing.
std::optional<std::string> foreign_entry(const std::filesystem::path& path);

// Why a journal file beside the cache (-wal, -shm, -journal) cannot serve it: a link (SQLite would
// follow it), something other than a file, or a file that cannot be opened for reading and writing.
// None when it is a usable file or missing.
std::optional<std::string> unusable_companion(const std::filesystem::path& path);

}  // namespace qov::cache_files
