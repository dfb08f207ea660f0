#pragma once
// The @-mention suggestions offered under the composer of a group chat.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qov {

struct MentionSuggestion {
  std::string name;  // cleaned for markup
  std::int64_t user_id = 0;
  friend bool operator==(const MentionSuggestion&, const MentionSuggestion&) = default;
};

// The text between "@" and the cursor, with the byte offsets of the "@" and of the cursor.
struct MentionToken {
  std::string query;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const MentionToken&, const MentionToken&) = default;
};

struct MentionState {
  std::vector<MentionSuggestion> suggestions;  // at most 8, in member-list order
  std::optional<MentionToken> token;
  std::size_t selected = 0;
  void clear() { *this = MentionState{}; }
  friend bool operator==(const MentionState&, const MentionState&) = default;
};

}  // namespace qov
