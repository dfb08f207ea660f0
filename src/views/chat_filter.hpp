#pragma once
// The sidebar's walk over its source list: folder membership, then the title filter.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "api/records.hpp"

namespace qov::views {

struct ChatFilterState {
  std::span<const Chat> rest;  // not yet examined
  const std::unordered_set<std::string>* folder =
      nullptr;  // dialog ids of a personal folder, when one applies
};

// The filter text trimmed of Unicode white space and lower-cased with full case mapping.
std::string normalize_chat_query(std::string_view filter);

// The next chat of `state.rest` that is in the folder set (when there is one) and whose lower-cased title
// contains `query` (already normalised); null at the end. Advances past the chat returned.
const Chat* next_filtered_chat(ChatFilterState& state, std::string_view query);

}  // namespace qov::views
