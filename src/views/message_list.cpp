#include "views/message_list.hpp"

namespace qov::views {

std::vector<const ChatMessage*> display_order(std::span<const ChatMessage> messages) {
  std::vector<const ChatMessage*> out;
  out.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    if (m.id >= 0) out.push_back(&m);
  }
  // A later send has a larger local id, so a smaller (more negative) id.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->id < 0) out.push_back(&*it);
  }
  return out;
}

}  // namespace qov::views
