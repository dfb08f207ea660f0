#pragma once
// The forward dialog: the message being forwarded, the recipient lists and the requests in flight.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"

namespace qov {

struct ForwardCandidate {
  std::string dialog_id;
  std::string title;
  bool employee = false;  // found by the employee search, not a chat of the list
  friend bool operator==(const ForwardCandidate&, const ForwardCandidate&) = default;
};

struct PendingForwardSearch {
  std::string source_dialog_id;  // trimmed
  std::string query;             // trimmed
  std::uint64_t request_key = 0;
  std::int64_t user_id = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const PendingForwardSearch&, const PendingForwardSearch&) = default;
};

struct ForwardState {
  std::optional<std::int64_t> source_message;  // present exactly while the dialog is open
  bool sending = false;
  std::uint64_t request_key = 0;
  std::string recipient_filter;
  std::string search_text;
  std::vector<User> found_users;
  std::optional<std::string> search_error;
  std::optional<std::string> searched_query;
  std::optional<ForwardCandidate> recipient;
  std::optional<std::string> forward_error;
  std::optional<PendingForwardSearch> pending_search;
  std::uint64_t next_key = 0;  // never reset
  // Forwards still in flight when their dialog was closed: each result goes to the status lines.
  std::vector<std::uint64_t> detached_keys;

  bool open() const { return source_message.has_value(); }
  friend bool operator==(const ForwardState&, const ForwardState&) = default;
};

}  // namespace qov
