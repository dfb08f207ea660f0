// The recipient lists of the forward dialog.
#include <unordered_set>

#include "app/rules.hpp"
#include "util/unicode.hpp"

namespace qov {

// Walks the chats in the given order and stops at kMaxForwardChats. pick_forward_recipient builds
// the same list again, so a chat hidden by the filter cannot be picked from it.
std::vector<ForwardCandidate> forward_chat_candidates(std::span<const Chat> chats, std::string_view filter) {
  const std::string f = to_lower_full(trim_white_space(filter));
  std::vector<ForwardCandidate> out;
  std::unordered_set<std::string> taken;
  for (const Chat& c : chats) {
    if (out.size() >= kMaxForwardChats) break;
    if (!f.empty() && to_lower_full(c.title).find(f) == std::string::npos) continue;
    if (trim_white_space(c.dialog_id).empty() || taken.contains(c.dialog_id)) continue;
    taken.insert(c.dialog_id);
    std::string title = is_blank(c.title) ? "Диалог " + c.dialog_id : c.title;
    out.push_back(ForwardCandidate{c.dialog_id, std::move(title), false});
  }
  return out;
}

// A user's id written as text serves as the dialog id: user 42 becomes "42" and is left out when
// chat_candidates already holds "42". Those candidates are the filtered ones, so a chat the filter
// hides does not keep its user out.
std::vector<ForwardCandidate> forward_user_candidates(std::span<const User> found, std::int64_t own_user_id,
                                                      std::span<const ForwardCandidate> chat_candidates) {
  std::unordered_set<std::string> chat_ids;
  for (const ForwardCandidate& c : chat_candidates) chat_ids.insert(c.dialog_id);
  std::unordered_set<std::int64_t> taken;
  std::vector<ForwardCandidate> out;
  for (const User& u : found) {
    // Counts the entries taken, so skipped users do not use up places.
    if (out.size() >= kMaxForwardUsers) break;
    if (u.id < 1 || u.id == own_user_id || !taken.insert(u.id).second) continue;
    std::string dialog_id = std::to_string(u.id);
    // The personal dialog is already offered as a chat.
    if (chat_ids.contains(dialog_id)) continue;
    const std::string_view name = trim_white_space(u.name);
    std::string title = name.empty() ? "Сотрудник " + dialog_id : std::string(name);
    out.push_back(ForwardCandidate{std::move(dialog_id), std::move(title), true});
  }
  return out;
}

// The first record of an id wins and the order stays: ids 5, 0, 5, 7 leave 5 and 7.
std::vector<User> dedupe_users_by_id(std::span<const User> users) {
  std::unordered_set<std::int64_t> seen;
  std::vector<User> out;
  for (const User& u : users) {
    if (u.id >= 1 && seen.insert(u.id).second) out.push_back(u);
  }
  return out;
}

}  // namespace qov
