// One synchronisation round: chat list, portal folders, then the open dialog's new messages, window
// and readers. Steps return their failure; only the round reports it, then reads the state anew,
// because a report may have ended the session.
#include "worker/periodic_sync.hpp"

#include <fmt/format.h>

#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "util/log.hpp"
#include "worker/chat_list_sync.hpp"
#include "worker/chat_reload.hpp"
#include "worker/error_text.hpp"
#include "worker/folders.hpp"
#include "worker/message_window.hpp"
#include "worker/session.hpp"

namespace qov {

namespace {

NotifyContext notify_context(const WorkerState& state) {
  return NotifyContext{state.open_dialog, state.window_active, state.lock_mode};
}

void chat_list_step(WorkerState& state, std::int64_t now, std::uint64_t g0, std::uint64_t og) {
  state.timers.chat_list = now;
  if (timer_due(state.timers.full_resync, now, kFullResyncIntervalMs)) {
    state.timers.full_resync = now;
    (void)meta_delete(state.session->cache, kMetaLastChatSyncAt);
  }
  auto chats = refresh_chat_list(*state.session, state.now_wall_ms());
  if (!chats) return handle_worker_error(state, "список чатов", std::move(chats.error()));
  if (og == g0 && state.generation.is_current(g0) && state.notifications)
    state.notifications->notify_chat_list(*chats, notify_context(state));
  state.post(ev::ChatsLoaded{std::move(*chats)});
  if (!state.online) set_connection_status(state, true, "");
  note_cache_writes_ok(state);
  confirm_own_user(state);
}

bool session_gone_or_stale(const WorkerState& state, std::uint64_t g1) {
  return !state.session || !state.generation.is_current(g1);
}

// False when the round must end.
bool new_messages_step(WorkerState& state, const std::string& dialog_id, std::uint64_t g1, std::int64_t now) {
  state.timers.new_messages = now;
  auto fetched = fetch_new_messages(*state.session, dialog_id, state.now_wall_ms());
  if (!fetched) {
    handle_worker_error(state, "новые сообщения", std::move(fetched.error()));
    return !session_gone_or_stale(state, g1);
  }
  if (!state.generation.is_current(g1)) return false;
  if (fetched->messages.empty()) {
    set_connection_status(state, true, "");
    return true;
  }
  const std::int64_t own_id = state.session->own_user.id;
  bool mark_read = false;
  for (const ChatMessage& m : fetched->messages)
    if (m.author_id != own_id && !m.system) mark_read = true;
  const ChatMessage newest = fetched->messages.back();
  if (!guarded_sync_write(state, g1, dialog_id, newest, mark_read)) return false;
  if (!apply_new_messages(state, g1, dialog_id, std::move(fetched->messages), std::move(fetched->users)))
    return false;
  set_connection_status(state, true, "");
  return true;
}

bool window_step(WorkerState& state, const std::string& dialog_id, std::uint64_t g1, std::int64_t now) {
  state.timers.window = now;
  if (!state.generation.is_current(g1)) return false;
  auto window = reconcile_message_window(*state.session, dialog_id, state.now_wall_ms());
  if (!window) {
    handle_worker_error(state, "сверка окна", std::move(window.error()));
    return !session_gone_or_stale(state, g1);
  }
  if (!apply_window_reconciliation(state, g1, dialog_id, std::move(*window))) return false;
  return state.generation.is_current(g1);
}

void readers_step(WorkerState& state, const std::string& dialog_id, std::uint64_t g1, std::int64_t now) {
  state.timers.readers = now;
  if (!state.generation.is_current(g1)) return;
  auto readers = refresh_readers(*state.session, dialog_id);
  if (!readers) return handle_worker_error(state, "читатели", std::move(readers.error()));
  const std::uint32_t unread = readers->info.unread_counter;
  apply_readers(state, g1, dialog_id, std::move(readers->readers), unread);
}

}  // namespace

void run_periodic_sync(WorkerState& state) {
  if (!state.session) return;
  const std::int64_t now = state.now_mono_ms();
  const std::uint64_t g0 = state.generation.current();
  const std::uint64_t og = state.open_generation;

  if (timer_due(state.timers.chat_list, now, kChatListIntervalMs)) chat_list_step(state, now, g0, og);

  if (state.session && timer_due(state.timers.folders, now, kFoldersIntervalMs)) refresh_folders(state, true);

  if (!state.session || !state.open_dialog || !state.generation.is_current(state.open_generation)) return;
  const std::string dialog_id = *state.open_dialog;
  const std::uint64_t g1 = state.generation.current();

  if (timer_due(state.timers.new_messages, now, kNewMessagesIntervalMs) &&
      !new_messages_step(state, dialog_id, g1, now))
    return;
  if (state.session && timer_due(state.timers.window, now, kWindowIntervalMs) &&
      !window_step(state, dialog_id, g1, now))
    return;
  if (state.session && timer_due(state.timers.readers, now, kReadersIntervalMs))
    readers_step(state, dialog_id, g1, now);
}

void handle_worker_error(WorkerState& state, std::string_view context, WorkerError error) {
  if (is_login_required(error)) return expire_session(state, context);
  // A full disk is no connection failure: the portal answered, only its data cannot be kept.
  if (const CacheError* cache = error.as_cache(); cache && is_disk_full(*cache)) {
    log::warn("worker", "{}: {}", context, worker_error_log_text(error));
    if (!state.cache_full) {
      state.cache_full = true;
      state.post(ev::CacheWriteStatus{std::string(kDiskFullStatus)});
    }
    return;
  }
  log::warn("worker", "{}: {}", context, worker_error_log_text(error));
  state.online = false;
  state.post(ev::ConnectionStatus{fmt::format("{}: {}", context, worker_error_text(error)), false});
}

void note_cache_writes_ok(WorkerState& state) {
  if (!state.cache_full) return;
  state.cache_full = false;
  state.post(ev::CacheWriteStatus{std::nullopt});
}

void set_connection_status(WorkerState& state, bool online, std::string_view text) {
  if (text.empty() && state.online == online) return;
  state.online = online;
  state.post(ev::ConnectionStatus{std::string(text), online});
}

void poke_dialog_sync(WorkerState& state, std::string_view dialog_id) {
  if (!state.open_dialog || *state.open_dialog != dialog_id) return;
  state.timers.new_messages = 0;
  state.timers.window = 0;
  run_periodic_sync(state);
}

void set_cached_unread(WorkerState& state, std::string_view dialog_id, std::uint32_t unread) {
  if (!state.session) return;
  auto chat = load_chat(state.session->cache, dialog_id);
  if (!chat || !*chat || (*chat)->unread == unread) return;
  Chat changed = std::move(**chat);
  changed.unread = unread;
  if (!save_chats(state.session->cache, std::span<const Chat>(&changed, 1))) return;
  reload_chats_from_cache(state);
}

void handle_resync_all(WorkerState& state) {
  if (!state.session) return;
  (void)meta_delete(state.session->cache, kMetaLastChatSyncAt);
  const std::int64_t now = state.now_mono_ms();
  state.timers = SyncTimers{};
  state.timers.full_resync = now;
  run_periodic_sync(state);
}

}  // namespace qov
