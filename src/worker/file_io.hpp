#pragma once
// The two file operations of uploads and downloads that must not follow a link or block on a
// special file. Linux: file_io_linux.cpp; Windows: file_io_win32.cpp.
#include <cstdint>
#include <expected>
#include <filesystem>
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

// Creates `path` only when nothing (file, folder, link) is there and writes `bytes`: true when
// written, false when the name is taken, the system's text on any other failure. A file whose
// write failed is removed again.
std::expected<bool, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A file created like write_new_file's and written piece by piece, for bodies too large to hold in
// memory. `finish` closes and keeps it; one dropped unfinished (a failed download) is removed.
class NewFile {
 public:
  // The file, none when the name is taken, or the system's text.
  static std::expected<std::optional<NewFile>, std::string> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  std::expected<void, std::string> write(std::string_view bytes);
  std::expected<void, std::string> finish();

 private:
  NewFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void discard();

  std::filesystem::path path_;
  std::intptr_t handle_;  // the platform's open file; kNoHandle once closed
  bool kept_ = false;
};

}  // namespace qov
