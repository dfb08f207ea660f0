/*
 * Sorts chat and message lists in place; std::stable_sort leaves entries that tie on every key in
 * the order they came.
 */
#include "api/ordering.hpp"

#include <algorithm>

namespace qov {

void sort_chats_for_list(std::vector<Chat>& chats) {
  std::stable_sort(chats.begin(), chats.end(), [](const Chat& a, const Chat& b) {
    // Each key decides only when it differs, which gives std::stable_sort the strict ordering it
    // requires.
    if (a.pinned != b.pinned) return a.pinned;
    if (a.date_last_activity != b.date_last_activity) return a.date_last_activity > b.date_last_activity;
    return a.dialog_id < b.dialog_id;
  });
}

void sort_messages_by_id(std::vector<ChatMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.id < b.id; });
}

}  // namespace qov
