/*
 * Carries out commands on whole chats (rename, mute, pin, leave, delete, create, unread mark, read
 * all), along with user search, notification settings and the window focus flag. A chat command
 * calls the portal first and touches the cache only after the portal has accepted, so a refused
 * request leaves the cached row as it was. Changes that keep the chat go through mirror_chat and a
 * reload of the list, while leaving, hiding and deleting end in forget_chat. Results go back as
 * events posted on the shared WorkerState. Error text is built before an error is moved into
 * handle_worker_error.
 */
#include "worker/chat_actions.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/chat_methods.hpp"
#include "api/presence.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "config/notification_prefs.hpp"
#include "util/log.hpp"
#include "worker/chat_reload.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/folders.hpp"
#include "worker/message_window.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/unsaved_data.hpp"
#include "worker/user_search.hpp"

namespace qov {
namespace {

constexpr std::string_view kLog = "worker";

std::string login_required_text() {
  return std::string(kLoginRequiredStatus);
}

// Rewrites one field of the cached row so the list is right before the next sync; a missing row
// or a cache failure leaves the list to the next sync.
void mirror_chat(WorkerState& state, std::string_view dialog_id, const std::function<void(Chat&)>& change) {
  if (!state.session) return;
  auto row = load_chat_or_kept(*state.session, dialog_id);
  // A failed load and a missing row both stop here. What passes is a result holding an optional
  // that holds the chat, hence the double dereference below.
  if (!row || !*row) return;
  Chat chat = std::move(**row);
  change(chat);
  // The callers get no sign of a failed save: the portal has already accepted the change, so they
  // go on to report success and the log line is the only trace.
  if (auto saved = save_or_keep_chats(*state.session, std::span<const Chat>(&chat, 1)); !saved) {
    log::warn(kLog, "кэш чата {}: {}", dialog_id, format_cache_error(saved.error()));
  }
}

// The kind of a cached chat; "chat" when there is no session or no row.
std::string cached_kind(WorkerState& state, std::string_view dialog_id) {
  // The fallback matters to handle_leave_chat, which compares the kind with "user": an unknown
  // chat is therefore left as a group rather than hidden as a personal dialog.
  if (!state.session) return "chat";
  auto row = load_chat(state.session->cache, dialog_id);
  if (!row || !*row) return "chat";
  return (**row).kind;
}

}  // namespace

void post_chat_action_result(const WorkerState& state, bool success, std::string text,
                             std::optional<std::string> dialog_id) {
  state.post(ev::ChatActionResult{std::move(text), std::move(dialog_id), success});
}

// The steps depend on their order. The open dialog is closed first, even without a session, then
// the kept row and the cached row go, and only then is the list read, so the posted list no longer
// holds the chat. A cache error at either step posts one failed result in place of the list and
// the final result, and still passes the dialog id.
void forget_chat(WorkerState& state, const std::string& dialog_id, std::string_view text, bool success) {
  if (state.open_dialog && *state.open_dialog == dialog_id) forget_open_dialog(state);
  if (!state.session) return;
  CacheDb& cache = state.session->cache;
  auto failed = [&](const CacheError& e) {
    post_chat_action_result(
        state, false, fmt::format("{}. Ошибка обновления кэша: {}", text, format_cache_error(e)), dialog_id);
  };
  // A row kept from a full disk would bring the chat back when it is saved.
  state.session->unsaved.chats.erase(dialog_id);
  if (auto deleted = delete_cached_chat(cache, dialog_id); !deleted) return failed(deleted.error());
  auto list = load_chat_list_or_kept(*state.session);
  if (!list) return failed(list.error());
  state.post(ev::ChatsLoaded{std::move(*list)});
  post_chat_action_result(state, success, std::string(text), dialog_id);
}

// Without a session the command is dropped without an event, unlike leave, delete, create and
// search, which answer that a sign-in is needed. The row is changed before the list is reloaded,
// so the reloaded list can show the new title.
void handle_rename_chat(WorkerState& state, const cmd::RenameChat& command) {
  if (!state.session) return;
  if (auto r = rename_chat(*state.session->client, command.dialog_id, command.title); !r) {
    return post_chat_action_result(
        state, false, fmt::format("Не удалось переименовать: {}", api_error_text(r.error())), std::nullopt);
  }
  mirror_chat(state, command.dialog_id, [&](Chat& c) { c.title = command.title; });
  reload_chats_from_cache(state);
  post_chat_action_result(state, true, "Чат переименован", std::nullopt);
}

// Same order as handle_rename_chat: portal, cached row, list, result. The requested value is
// mirrored as it was sent, so the same code serves muting and unmuting.
void handle_mute_chat(WorkerState& state, const cmd::MuteChat& command) {
  if (!state.session) return;
  if (auto r = mute_chat(*state.session->client, command.dialog_id, command.mute); !r) {
    return post_chat_action_result(
        state, false, fmt::format("Не удалось изменить уведомления: {}", api_error_text(r.error())),
        std::nullopt);
  }
  mirror_chat(state, command.dialog_id, [&](Chat& c) { c.muted = command.mute; });
  reload_chats_from_cache(state);
  post_chat_action_result(state, true, command.mute ? "Уведомления отключены" : "Уведомления включены",
                          std::nullopt);
}

// Follows the same path as renaming and muting. The failure text is the same for pinning and
// unpinning; the success text depends on `command.pin`.
void handle_pin_chat(WorkerState& state, const cmd::PinChat& command) {
  if (!state.session) return;
  if (auto r = pin_chat(*state.session->client, command.dialog_id, command.pin); !r) {
    return post_chat_action_result(
        state, false, fmt::format("Не удалось закрепить: {}", api_error_text(r.error())), std::nullopt);
  }
  mirror_chat(state, command.dialog_id, [&](Chat& c) { c.pinned = command.pin; });
  reload_chats_from_cache(state);
  post_chat_action_result(state, true, command.pin ? "Чат закреплён" : "Чат откреплён", std::nullopt);
}

void handle_leave_chat(WorkerState& state, const cmd::LeaveChat& command) {
  // Read before the session check, which is fine because cached_kind copes with a missing session
  // by itself.
  const std::string kind = cached_kind(state, command.dialog_id);
  if (!state.session) {
    return post_chat_action_result(state, false, fmt::format("Не удалось: {}", login_required_text()),
                                   std::nullopt);
  }
  PortalClient& client = *state.session->client;
  // A dialog with one person has no membership to give up, so it is hidden from the recent list.
  // In other kinds the user leaves by removing their own id from the members.
  const bool personal = kind == "user";
  auto r = personal ? hide_recent(client, command.dialog_id)
                    : remove_chat_user(client, command.dialog_id, state.session->own_user.id);
  if (!r) {
    return post_chat_action_result(state, false, fmt::format("Не удалось: {}", api_error_text(r.error())),
                                   std::nullopt);
  }
  forget_chat(state, command.dialog_id, personal ? "Диалог скрыт" : "Вы вышли из чата");
}

void handle_delete_chat(WorkerState& state, const cmd::DeleteChat& command) {
  if (!state.session) {
    return post_chat_action_result(state, false, fmt::format("Не удалось удалить: {}", login_required_text()),
                                   std::nullopt);
  }
  PortalClient& client = *state.session->client;
  // This result outlives the fallback below: its error explains both why nothing worked and why
  // the chat was merely hidden.
  auto deleted = delete_chat(client, command.dialog_id);
  if (deleted) return forget_chat(state, command.dialog_id, "Чат удалён");
  // A chat the user may not delete can still leave their list; it still exists for everyone else.
  if (auto hidden = hide_recent(client, command.dialog_id); !hidden) {
    // The reason shown is that of the refused deletion, which is what the user asked for, not that
    // of the failed hiding.
    return post_chat_action_result(
        state, false, fmt::format("Не удалось удалить: {}", api_error_text(deleted.error())), std::nullopt);
  }
  // The chat has left the list, so it is forgotten like a deleted one, but `success` is false
  // because it was not deleted.
  forget_chat(state, command.dialog_id,
              fmt::format("Чат скрыт только у вас: {}", api_error_text(deleted.error())), false);
}

void handle_create_chat(WorkerState& state, const cmd::CreateChat& command) {
  if (!state.session) {
    return post_chat_action_result(
        state, false, fmt::format("Не удалось создать чат: {}", login_required_text()), std::nullopt);
  }
  auto id = create_chat(*state.session->client, command.title, command.member_ids);
  if (!id) {
    return post_chat_action_result(
        state, false, fmt::format("Не удалось создать чат: {}", api_error_text(id.error())), std::nullopt);
  }
  // Posted before the dialog is entered, so the creation is reported whatever happens while the
  // new chat opens.
  post_chat_action_result(state, true, "Чат создан", std::nullopt);
  state.timers.chat_list = 0;
  state.timers.new_messages = 0;
  state.timers.window = 0;
  state.timers.readers = 0;
  // The portal returns a bare number, while dialogs are addressed by a prefixed id: 42 becomes
  // "chat42".
  enter_dialog(state, fmt::format("chat{}", *id), state.generation.current());
}

// Each answer repeats the query it belongs to, and a failure comes with an empty user list and a
// text. An expired sign-in is both handed to handle_worker_error and answered, so the search does
// not stay without a reply.
void handle_search_users(WorkerState& state, const cmd::SearchUsers& command) {
  if (!state.session) {
    return state.post(ev::UsersFound{command.query, {}, std::string("Требуется вход")});
  }
  auto users = search_and_store_users(*state.session, command.query);
  if (users) return state.post(ev::UsersFound{command.query, std::move(*users), std::nullopt});
  // Must come before the next line, which may move the error away.
  std::string text = worker_error_text(users.error());
  if (is_login_required(users.error())) handle_worker_error(state, "поиск", std::move(users.error()));
  state.post(ev::UsersFound{command.query, {}, std::move(text)});
}

void handle_set_unread_mark(WorkerState& state, const cmd::SetUnreadMark& command) {
  if (!state.session) return;
  auto r = mark_chat_unread(*state.session->client, command.dialog_id);
  if (!r) {
    // An expired sign-in goes to handle_worker_error alone; no MarkedUnread is posted for it.
    if (is_login_required(r.error())) {
      return handle_worker_error(state, "метка «непрочитано»", WorkerError::api(std::move(r.error())));
    }
    return state.post(ev::MarkedUnread{command.dialog_id, api_error_text(r.error()), false});
  }
  mirror_chat(state, command.dialog_id, [](Chat& c) { c.unread_marked = true; });
  // Marking the open dialog unread also closes it, both in the worker state and in the cached
  // open-dialog mark. The result of clearing that mark is discarded, so a cache failure here does
  // not turn the command into a failed one.
  if (state.open_dialog && *state.open_dialog == command.dialog_id) {
    forget_open_dialog(state);
    if (state.session) (void)set_open_dialog(state.session->cache, std::nullopt);
  }
  state.post(ev::MarkedUnread{command.dialog_id, std::nullopt, true});
  reload_chats_from_cache(state);
  refresh_folders(state, true);
}

// Marks the flagged chats read one at a time. An ordinary error on one chat is collected and the
// loop goes on; an expired sign-in or a missing session stops it. The closing event reports the
// counts in either case.
void handle_read_all(WorkerState& state, const cmd::ReadAll&) {
  if (state.lock_mode) {
    return state.post(ev::ReadAllFinished{"Массовые действия запрещены в режиме --lock-dialog", 0, 0, false});
  }
  if (!state.session) return;
  std::vector<Chat> chats;
  if (auto list = load_chat_list(state.session->cache)) chats = std::move(*list);
  const std::vector<std::string> ids = collect_flagged_dialog_ids(chats);
  if (ids.empty()) return state.post(ev::ReadAllFinished{"Непрочитанных чатов нет", 0, 0, true});

  // Fixed before the loop, so the progress events share one denominator.
  const std::uint64_t total = ids.size();
  std::uint64_t read = 0;
  std::vector<std::string> errors;
  bool interrupted = false;
  for (const std::string& id : ids) {
    // Posted before the chat is handled and counts failures as done. With three chats of which the
    // second fails, the loop posts 0, 1 and 2 of 3, and the call after it posts 3 of 3, with
    // `read` at 2 and one error.
    state.post(ev::ReadAllProgress{read + errors.size(), total});
    if (!state.session) {
      interrupted = true;
      break;
    }
    auto marked = mark_read_and_store(*state.session, id, std::nullopt);
    if (marked) {
      ++read;
    } else if (is_login_required(marked.error())) {
      handle_worker_error(state, "прочитать всё", std::move(marked.error()));
      interrupted = true;
      break;
    } else {
      errors.push_back(fmt::format("{}: {}", id, worker_error_text(marked.error())));
    }
  }
  // The closing event carries just the number of errors, so the id and reason of each failed chat
  // are found in the log.
  for (const std::string& e : errors) log::warn(kLog, "прочитать всё: {}", e);
  state.post(ev::ReadAllProgress{read + errors.size(), total});
  // An interruption outranks collected errors. If the sign-in expires on the third of five chats
  // after two were read, the text says 2 of 5 and success is false.
  if (interrupted) {
    state.post(ev::ReadAllFinished{fmt::format("Прочитать всё прервано: прочитано {} из {}", read, total),
                                   read, total, false});
  } else if (!errors.empty()) {
    state.post(ev::ReadAllFinished{fmt::format("Прочитано {} из {}, ошибок: {}", read, total, errors.size()),
                                   read, total, false});
  } else {
    state.post(ev::ReadAllFinished{fmt::format("Прочитано чатов: {} из {}", read, total), read, total, true});
  }
  // Also reached after an interruption or errors, because the chats marked before that have
  // already changed.
  reload_chats_from_cache(state);
  refresh_folders(state, true);
}

void handle_save_notification_prefs(WorkerState& state, const cmd::SaveNotificationPrefs& command) {
  if (state.lock_mode || !state.session || !state.notifications) return;
  const std::int64_t own = state.session->own_user.id;
  // Settings belong to one user. A command issued for another account than the signed-in one is
  // ignored, so it cannot change this user's file.
  if (command.user_id != own) return;
  // Works on a copy with a single field replaced, so the other settings pass through unchanged.
  NotificationPrefs next = state.notifications->prefs();
  switch (command.setting) {
    case NotificationSetting::Enabled:
      next.enabled = command.value;
      break;
    case NotificationSetting::ShowText:
      next.show_text = command.value;
      break;
    case NotificationSetting::Sound:
      next.sound = command.value;
      break;
  }
  // The path depends on the portal and the user id as well as the data directory, which keeps
  // accounts apart.
  const auto path = notification_settings_path(state.data_dir, state.oauth_config.portal, own);
  NotificationPrefsOutcome outcome = state.notifications->apply_prefs(path, next);
  // Posts the settings apply_prefs returned, not `next`, together with its error if there is one.
  state.post(ev::NotificationPrefsLoaded{std::move(outcome.error), outcome.shown});
}

void handle_set_window_active(WorkerState& state, const cmd::SetWindowActive& command) {
  state.window_active = command.active;
}

}  // namespace qov
