#pragma once
// The file operations the installation runs beside the client, behind one interface so that
// tests can make any single step fail.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "updater/sys_error.hpp"

namespace qovupd {

enum class EntryKind { regular, folder, symlink, other };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Looks at the path itself, never at what a symbolic link points to.
  virtual SysResult<EntryKind> examine(const std::filesystem::path& path) = 0;
  virtual SysResult<std::string> read_all(const std::filesystem::path& path) = 0;
  // Creates the file only when it does not exist yet, writes everything and flushes it to disk.
  virtual SysResult<void> write_new_synced(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bytes) = 0;
  // Overwrites an existing target; the copy keeps the source's permissions and is flushed to disk.
  virtual SysResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives `to` the permissions of `from` (the execute bits above all).
  virtual SysResult<void> copy_permissions(const std::filesystem::path& from,
                                           const std::filesystem::path& to) = 0;
  // Replaces an existing target; the target's folder is flushed afterwards.
  virtual SysResult<void> rename_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to) = 0;
  // One new folder; an existing entry of that name is an error.
  virtual SysResult<void> create_folder(const std::filesystem::path& path) = 0;
  virtual SysResult<void> remove_file(const std::filesystem::path& path) = 0;
  virtual SysResult<void> remove_empty_folder(const std::filesystem::path& path) = 0;
};

}  // namespace qovupd
