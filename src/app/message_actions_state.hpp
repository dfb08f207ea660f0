#pragma once
// State of the actions on single messages: the one yes/no question of the main window, the delete
// in flight, the action menu, the in-chat search and the pins panel.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records.hpp"

namespace qov {

// The identity of one delete; compared field by field.
struct DeleteRequest {
  std::string dialog_id;
  std::string session_uuid;
  std::int64_t user_id = 0;
  std::uint64_t generation = 0;
  std::int64_t message_id = 0;
  friend bool operator==(const DeleteRequest&, const DeleteRequest&) = default;
};

// A delete handed to the worker and not yet answered.
struct PendingDelete {
  DeleteRequest request;
  std::string request_id;  // UUID of the confirmation
  friend bool operator==(const PendingDelete&, const PendingDelete&) = default;
};

namespace confirm {
struct DeleteMessage {
  DeleteRequest request;
  std::string request_id;  // random UUID v4
  friend bool operator==(const DeleteMessage&, const DeleteMessage&) = default;
};
struct LeaveChat {
  std::string dialog_id;
  friend bool operator==(const LeaveChat&, const LeaveChat&) = default;
};
struct DeleteChat {
  std::string dialog_id;
  friend bool operator==(const DeleteChat&, const DeleteChat&) = default;
};
// The dialogs it covers live in `App::read_all_candidates`.
struct ReadAll {
  friend bool operator==(const ReadAll&, const ReadAll&) = default;
};
}  // namespace confirm

using PendingConfirmation =
    std::variant<confirm::DeleteMessage, confirm::LeaveChat, confirm::DeleteChat, confirm::ReadAll>;

struct MessageMenu {
  bool open = false;
  std::int64_t message_id = 0;
  friend bool operator==(const MessageMenu&, const MessageMenu&) = default;
};

struct ChatSearchState {
  std::string query;
  std::vector<ChatMessage> results;
  std::optional<std::string> error;
  friend bool operator==(const ChatSearchState&, const ChatSearchState&) = default;
};

struct PinsState {
  std::vector<std::int64_t> shared_ids;
  std::vector<std::int64_t> personal_ids;
  std::optional<std::string> error;
  bool personal_has_next = false;  // only the first page of personal pins is known
  friend bool operator==(const PinsState&, const PinsState&) = default;
};

}  // namespace qov
