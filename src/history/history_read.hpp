#pragma once
// One Open request served from the account's cache on a read-only connection of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "api/records.hpp"

namespace qov {

struct CachedDialog {
  std::vector<ChatMessage> messages;  // the newest, ascending id
  std::vector<User> users;            // their cached authors, ascending id
};

// Nothing when the file is missing or unreadable, the query fails or the dialog has no messages; a
// failed users query still gives the messages.
std::optional<CachedDialog> read_cached_dialog(const std::filesystem::path& cache_file,
                                               std::string_view dialog_id);

// Each non-zero author once, in order of first occurrence.
std::vector<std::int64_t> author_ids(std::span<const ChatMessage> messages);

}  // namespace qov
