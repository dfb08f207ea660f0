#pragma once
// One checked local file, carried unchanged from the attachment queue to the upload. The worker only
// compares it: the size and the modified time must still be the same when the upload starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qov {

struct AttachedFile {
  std::filesystem::path path;  // as picked
  std::string name;            // the file name component, UTF-8
  std::uint64_t size = 0;      // 1 to 26 214 400 bytes
  std::optional<std::filesystem::file_time_type> modified;
  friend bool operator==(const AttachedFile&, const AttachedFile&) = default;
};

}  // namespace qov
