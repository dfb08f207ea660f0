#pragma once
// Session start, sign-in, sign-out and the expired-session path, and the checks that tie a command
// to the session it was built in.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "auth/token_set.hpp"
#include "worker/worker_state.hpp"

namespace qov {

// The failure text of a session start whose tokens the portal refused.
inline constexpr std::string_view kLoginRequiredFailure = "login_required";
inline constexpr std::string_view kSessionExpiredText = "Сессия истекла, войдите заново";
inline constexpr std::string_view kLoginCheckFailedText = "Не удалось проверить вход";
inline constexpr std::string_view kClearSessionFailedText =
    "Не удалось удалить сохранённую сессию. При перезапуске возможен повторный вход.";

// Checks the tokens with the portal, opens the account's cache, prepares notifications and personal
// folders, makes a new stamp and installs the session.
std::expected<void, std::string> bootstrap_session(WorkerState& state, TokenSet tokens);

void handle_login(WorkerState& state);
// A session that started from the cache asks the portal for the own user once it answers again.
void confirm_own_user(WorkerState& state);
void handle_logout(WorkerState& state);
// From handle_worker_error when the portal wants a new sign-in; keeps the account's cache.
void expire_session(WorkerState& state, std::string_view context);

// Stops playback, cancels a recording and clears the read-only flag.
void stop_dialog_media(WorkerState& state);

// A command carrying the session UUID and user id belongs to the current session.
bool session_stamp_matches(const WorkerState& state, std::string_view session_uuid, std::int64_t user_id);
// A command carrying only the session user id belongs to the signed-in user.
bool session_user_matches(const WorkerState& state, std::int64_t user_id);

}  // namespace qov
