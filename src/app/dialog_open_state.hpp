#pragma once
// The last dialog switch the GUI made and how far it has been answered. Stale answers are told
// apart by the generation of the switch, never by locks.
#include <cstdint>
#include <optional>
#include <string>

namespace qov {

struct DialogOpenState {
  std::optional<std::uint64_t> confirmed_generation;  // the worker reported the switch
  std::optional<std::string> dialog_id;
  std::uint64_t generation = 0;
  bool fresh_page_seen = false;  // a worker page or a local change reached the open list
  bool history_applied = false;  // the fast history's answer was applied
  friend bool operator==(const DialogOpenState&, const DialogOpenState&) = default;
};

// The message the list was last jumped to; its row carries the widget id.
struct JumpTarget {
  std::string widget_id;
  std::int64_t message_id = 0;
  friend bool operator==(const JumpTarget&, const JumpTarget&) = default;
};

}  // namespace qov
