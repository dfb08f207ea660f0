#pragma once
// The file operations of uploads and downloads that must not follow a link, block on a special file
// or replace a file. Linux: file_io_linux.cpp; Windows: file_io_win32.cpp.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qov {

enum class AttachmentReadFault : std::uint8_t {
  Metadata,  // the open file's metadata is unreadable
  Changed,   // no longer a regular file of that size and time, or a different byte count
  Open,
  Read,
};

// The whole file, read from one open handle that is checked to be a regular file of `size` bytes
// last written at `modified` before and after reading; at most size + 1 bytes are read.
std::expected<std::string, AttachmentReadFault> read_attachment_bytes(
    const std::filesystem::path& path, std::uint64_t size, std::filesystem::file_time_type modified);

// A saved file while it downloads: a hidden file in the downloads folder under a name of its own,
// held (locked on Linux, opened without sharing on Windows) for as long as it is written, so a
// file whose writer died can be told from one still being written. It gets its final name only
// once it is complete; dropped before that, it is removed.
inline constexpr std::string_view kPartFilePrefix = ".qov-zura-";
inline constexpr std::string_view kPartFileSuffix = ".part";

class PartFile {
 public:
  static std::expected<PartFile, std::string> create(const std::filesystem::path& folder);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  ~PartFile();

  const std::filesystem::path& path() const { return path_; }
  std::expected<void, std::string> write(std::string_view bytes);
  // Everything written reaches the disk (a full disk shows here, not after the rename).
  std::expected<void, std::string> flush();
  // Gives the file the name `target` unless something (a file, a folder, a link) is there: true when
  // renamed (the file is then closed and kept), false when the name is taken.
  std::expected<bool, std::string> publish_as(const std::filesystem::path& target);

 private:
  PartFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_;  // the platform's open file; kNoHandle once closed or moved from
};

// Removes the .part files in `folder` that nobody writes any more (left by a crash or a kill);
// those of a running download, of this client or another, stay. Ends early once `stop` holds.
void remove_abandoned_part_files(const std::filesystem::path& folder, const std::function<bool()>& stop = {});

}  // namespace qov
