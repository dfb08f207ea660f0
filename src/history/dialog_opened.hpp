#pragma once
// The newest cached messages of a dialog read by the fast history thread.
#include <cstdint>
#include <string>
#include <vector>

#include "api/records.hpp"

namespace qov {

struct DialogOpened {
  std::string dialog_id;
  std::vector<ChatMessage> messages;  // ascending id
  std::vector<User> users;            // their authors
  std::uint64_t generation = 0;
  std::int64_t user_id = 0;  // the account the cache belongs to
  friend bool operator==(const DialogOpened&, const DialogOpened&) = default;
};

}  // namespace qov
