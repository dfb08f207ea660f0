#pragma once
// Checking a picked file: a regular, non-empty file of at most 25 MiB whose size and last-write
// time are recorded, so the upload can tell when it changed meanwhile. Reads only the file system;
// callable from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "worker/attached_file.hpp"

namespace qov {

inline constexpr std::uint64_t kMaxAttachmentBytes = 26'214'400;

// The checked file, or the user text of why it cannot be sent.
std::expected<AttachedFile, std::string> inspect_attachment_file(const std::filesystem::path& path);

}  // namespace qov
