/*
 * Picks the sidebar's chats one match per call: the caller normalises the query once, then repeats
 * the search on the same state, which shrinks past every chat examined, until null.
 */
#include "views/chat_filter.hpp"

#include "util/unicode.hpp"

namespace qov::views {

std::string normalize_chat_query(std::string_view filter) {
  return to_lower_full(trim_white_space(filter));
}

const Chat* next_filtered_chat(ChatFilterState& state, std::string_view query) {
  while (!state.rest.empty()) {
    const Chat& c = state.rest.front();
    state.rest = state.rest.subspan(1);
    if (state.folder != nullptr && !state.folder->contains(c.dialog_id)) continue;
    // The title goes through the same lower-casing as the query, so both sides compare alike; an
    // empty query accepts any title.
    if (query.empty() || to_lower_full(c.title).find(query) != std::string::npos) return &c;
  }
  return nullptr;
}

}  // namespace qov::views
