#pragma once
// The commands that create or change messages, the forward search and the typing notice. Each
// checks that it still belongs to the current session, makes one portal call and posts one result.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"

namespace qov {

inline constexpr std::string_view kNoMessageIdText = "Сервер не вернул id сообщения";
inline constexpr std::string_view kReadOnlyChatText = "Чат только для чтения";
inline constexpr std::string_view kForwardLockedText = "Пересылка запрещена в режиме --lock-dialog";
inline constexpr std::string_view kSourceDialogChangedText = "Исходный диалог изменился";
inline constexpr std::string_view kSourceAccountText = "Требуется вход в исходный аккаунт";
inline constexpr std::string_view kForwardedText = "Сообщение переслано";

// Nothing when the forward may go ahead, else the refusal text.
std::optional<std::string> check_forward_allowed(const WorkerState& state, std::int64_t session_user_id,
                                                 std::string_view source_dialog_id, std::uint64_t generation);

void handle_send_message(WorkerState& state, const cmd::SendMessage& command);
void handle_edit_message(WorkerState& state, const cmd::EditMessage& command);
void handle_delete_message(WorkerState& state, const cmd::DeleteMessage& command);
void handle_set_reaction(WorkerState& state, const cmd::SetReaction& command);
void handle_forward_message(WorkerState& state, const cmd::ForwardMessage& command);
void handle_search_forward_targets(WorkerState& state, const cmd::SearchForwardTargets& command);
void handle_send_typing(WorkerState& state, const cmd::SendTyping& command);

}  // namespace qov
