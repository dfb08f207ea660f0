#pragma once
// Stable orders of chat and message lists.
#include <vector>

#include "api/records.hpp"

namespace qov {

// Pinned first, then newest activity first, then dialog id ascending by bytes (a prefix first).
void sort_chats_for_list(std::vector<Chat>& chats);
// Id ascending; equal ids keep their order.
void sort_messages_by_id(std::vector<ChatMessage>& messages);

}  // namespace qov
