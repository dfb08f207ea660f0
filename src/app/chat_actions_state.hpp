#pragma once
// The new-chat dialog and the read-all progress. The dialog's three flags are fields of `App`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"

namespace qov {

struct NewChatState {
  std::string query;
  std::vector<User> found;
  std::string title;
  std::vector<User> selected;  // in the order of selection
  std::optional<std::string> error;
  friend bool operator==(const NewChatState&, const NewChatState&) = default;
};

struct ReadAllProgress {
  bool running = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ReadAllProgress&, const ReadAllProgress&) = default;
};

}  // namespace qov
