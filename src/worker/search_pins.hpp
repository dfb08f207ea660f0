#pragma once
// In-chat search, the messages around one message, and the dialog's pins. Arms of
// dispatch_worker_command; stale commands and stale answers are dropped without an event.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "api/worker_error.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::uint32_t kChatSearchLimit = 30;
inline constexpr std::uint32_t kContextRange = 10;
inline constexpr std::uint32_t kPinsMessageLimit = 10;
inline constexpr std::uint32_t kSharedPinsLimit = 50;

inline constexpr std::string_view kPersonalPinsUnavailable = "Личные закрепления недоступны";
inline constexpr std::string_view kPersonalPinsFailed = "Не удалось загрузить личные закрепления";
inline constexpr std::string_view kSharedPinsIncomplete = "Не удалось загрузить все общие закрепления";
inline constexpr std::string_view kPinsFailed = "Не удалось загрузить закрепления";
inline constexpr std::string_view kPinnedText = "Закреплено";
inline constexpr std::string_view kUnpinnedText = "Откреплено";
inline constexpr std::string_view kPinFailedText = "Не удалось изменить закрепление";

struct ChatSearchFound {
  std::vector<ChatMessage> messages;
  std::vector<User> users;
};

// Found messages carry the dialog id (and the chat row's chat id where they had none); the users
// are stored, the messages are not.
std::expected<ChatSearchFound, WorkerError> search_in_chat(WorkerState& state, std::string_view dialog_id,
                                                           std::string_view query);

struct ChatPins {
  std::vector<std::int64_t> shared_ids;
  std::vector<std::int64_t> personal_ids;
  std::optional<std::string> personal_error;
  bool personal_has_next = false;
  friend bool operator==(const ChatPins&, const ChatPins&) = default;
};

// The pins of an "im.v2.Chat.load" answer.
ChatPins parse_chat_pins(const nlohmann::json& answer);

void handle_search_in_chat(WorkerState& state, const cmd::SearchInChat& command);
void handle_load_message_context(WorkerState& state, const cmd::LoadMessageContext& command);
void handle_set_message_pin(WorkerState& state, const cmd::SetMessagePin& command);
void handle_load_pins(WorkerState& state, const cmd::LoadPins& command);

}  // namespace qov
