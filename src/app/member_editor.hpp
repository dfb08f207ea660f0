#pragma once
// Adding and excluding group members from the chat information panel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"

namespace qov {

struct MemberUpdateInFlight {
  std::string dialog_id;
  std::uint64_t request_id = 0;
  std::uint64_t generation = 0;
  bool remove = false;
  friend bool operator==(const MemberUpdateInFlight&, const MemberUpdateInFlight&) = default;
};

// A removal waiting for confirmation; `title` is the chat title when it was asked.
struct PendingMemberRemoval {
  std::string dialog_id;
  std::string target_name;
  std::int64_t target_user_id = 0;
  std::string title;
  std::uint64_t generation = 0;
  friend bool operator==(const PendingMemberRemoval&, const PendingMemberRemoval&) = default;
};

struct MemberEditor {
  std::string search_text;
  std::vector<User> candidates;
  std::vector<User> selection;
  std::optional<std::string> search_error;
  std::optional<MemberUpdateInFlight> in_flight;
  std::optional<PendingMemberRemoval> pending_removal;
  std::optional<std::string> error;
  std::uint64_t search_seq = 0;  // only grows
  std::uint64_t update_seq = 0;  // only grows
  bool adding = false;
  bool searching = false;
  bool loaded = false;
  bool complete = false;
  friend bool operator==(const MemberEditor&, const MemberEditor&) = default;
};

}  // namespace qov
