/*
 * Finds the newest message id and lists the readers whose read position has reached it, by name
 * where possible and by id otherwise.
 */
#include "views/receipt_text.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qov::views {

std::optional<std::string> read_receipt_text(std::span<const ChatMessage> messages,
                                             std::span<const ReaderEntry> readers) {
  if (messages.empty()) return std::nullopt;
  std::int64_t last = messages.front().id;
  // Takes the largest id rather than relying on the order of the span.
  for (const ChatMessage& m : messages) last = std::max(last, m.id);
  if (last < 1) return std::nullopt;
  constexpr std::size_t kMaxNames = 4;
  std::size_t seen = 0;
  std::vector<std::string_view> names;
  std::string ids;
  for (const ReaderEntry& r : readers) {
    if (r.message_id < last) continue;
    ++seen;
    if (!r.name.empty() && names.size() < kMaxNames) names.push_back(r.name);
    if (!ids.empty()) ids += ", ";
    // Ids are collected for every such reader, since only after the loop is it known whether any
    // has a name.
    ids += std::to_string(r.user_id);
  }
  if (seen == 0) return std::nullopt;
  if (names.empty()) return "читали: " + ids;
  std::string out = "читали: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  // With 6 readers, 5 of them named, 4 names are shown and "и ещё 2" follows.
  if (seen > names.size()) out += " и ещё " + std::to_string(seen - names.size());
  return out;
}

}  // namespace qov::views
