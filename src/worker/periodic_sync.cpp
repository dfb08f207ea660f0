// One synchronisation round: chat list, portal folders, then the open dialog's new messages, window
// and readers. Steps return their failure; only the round reports it, then reads the state anew,
// because a report may have ended the session.
#include "worker/periodic_sync.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cache/cache_renewal.hpp"
#include "cache/chats.hpp"
#include "cache/meta.hpp"
#include "transport/abandon.hpp"
#include "util/log.hpp"
#include "worker/chat_list_sync.hpp"
#include "worker/chat_reload.hpp"
#include "worker/error_text.hpp"
#include "worker/folders.hpp"
#include "worker/message_window.hpp"
#include "worker/session.hpp"
#include "worker/unsaved_round.hpp"

namespace qov {

namespace {

// A dialog the worker entered under an older generation is no longer on the screen (closed, left, or
// a switch on its way): it hides nothing, and every other chat is still announced.
NotifyContext notify_context(const WorkerState& state, std::uint64_t g0, std::uint64_t og) {
  std::optional<std::string> open = og == g0 ? state.open_dialog : std::nullopt;
  return NotifyContext{std::move(open), state.window_active, state.lock_mode};
}

void chat_list_step(WorkerState& state, std::int64_t now, std::uint64_t g0, std::uint64_t og) {
  state.timers.chat_list = now;
  if (timer_due(state.timers.full_resync, now, kFullResyncIntervalMs)) {
    state.timers.full_resync = now;
    (void)meta_delete(state.session->cache, kMetaLastChatSyncAt);
  }
  auto chats = refresh_chat_list(*state.session, state.now_wall_ms());
  if (!chats) return handle_worker_error(state, "список чатов", std::move(chats.error()));
  if (state.generation.is_current(g0) && state.notifications)
    state.notifications->notify_chat_list(*chats, notify_context(state, g0, og));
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
  if (!fetched->filled.empty())
    state.post(ev::MessagesMerged{dialog_id, std::move(fetched->filled), fetched->users});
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

namespace {

std::int64_t stretched(const WorkerState& state, std::int64_t interval_ms) {
  return interval_ms << std::min(state.slowdown, kMaxSlowdown);
}

bool due(const WorkerState& state, std::int64_t last_ms, std::int64_t now, std::int64_t interval_ms) {
  return timer_due(last_ms, now, stretched(state, interval_ms));
}

bool command_waiting(const WorkerState& state) {
  return state.command_waiting && state.command_waiting();
}

// The round reached the portal without trouble so far.
bool round_clean(const WorkerState& state) {
  return state.session && !state.unreachable && !state.round_slowed && !state.round_abandoned;
}

// False when the round must end: the session is gone, the portal is unreachable or asks to slow
// down, or a command waits (it goes first; the steps not run are still due in the next round).
bool round_goes_on(const WorkerState& state) {
  return round_clean(state) && !command_waiting(state);
}

// A step that gave way to a command gets its timer back, so that it runs again in the next round.
template <class Step>
void timed_step(WorkerState& state, std::int64_t SyncTimers::*timer, Step step) {
  const std::int64_t before = state.timers.*timer;
  step();
  if (state.round_abandoned) state.timers.*timer = before;
}

bool dialog_still_open(const WorkerState& state, const std::string& dialog_id, std::uint64_t g1) {
  return state.session && state.open_dialog && *state.open_dialog == dialog_id &&
         state.generation.is_current(g1) && state.open_generation == g1;
}

// The steps of one round; each ends the round on a failure that says the portal should be left alone.
void run_round(WorkerState& state, std::int64_t now) {
  const std::uint64_t g0 = state.generation.current();
  const std::uint64_t og = state.open_generation;
  int steps = 0;

  if (due(state, state.timers.chat_list, now, kChatListIntervalMs)) {
    ++steps;
    timed_step(state, &SyncTimers::chat_list, [&] { chat_list_step(state, now, g0, og); });
    if (!round_goes_on(state)) return;
  }

  if (state.session && due(state, state.timers.folders, now, kFoldersIntervalMs)) {
    ++steps;
    timed_step(state, &SyncTimers::folders, [&] { refresh_folders(state, true); });
    if (!round_goes_on(state)) return;
  }

  if (state.session && state.open_dialog && state.generation.is_current(state.open_generation)) {
    const std::string dialog_id = *state.open_dialog;
    const std::uint64_t g1 = state.generation.current();
    bool go_on = true;

    if (due(state, state.timers.new_messages, now, kNewMessagesIntervalMs)) {
      ++steps;
      timed_step(state, &SyncTimers::new_messages,
                 [&] { go_on = new_messages_step(state, dialog_id, g1, now); });
      if (!go_on || !round_goes_on(state) || !dialog_still_open(state, dialog_id, g1)) return;
    }
    if (due(state, state.timers.window, now, kWindowIntervalMs)) {
      ++steps;
      timed_step(state, &SyncTimers::window, [&] { go_on = window_step(state, dialog_id, g1, now); });
      if (!go_on || !round_goes_on(state) || !dialog_still_open(state, dialog_id, g1)) return;
    }
    if (due(state, state.timers.readers, now, kReadersIntervalMs)) {
      ++steps;
      timed_step(state, &SyncTimers::readers, [&] { readers_step(state, dialog_id, g1, now); });
      if (!round_goes_on(state)) return;
    }
  }
  // A round that reached the portal without being slowed brings the normal intervals back.
  if (steps > 0 && round_clean(state)) state.slowdown = 0;
}

}  // namespace

void run_periodic_sync(WorkerState& state) {
  // A waiting command goes first; the round it is followed by runs what is due.
  if (!state.session || state.in_round || command_waiting(state)) return;
  // What a full disk left unsaved is tried first, also when the portal is not.
  retry_unsaved(state);
  const std::int64_t now = state.now_mono_ms();
  if (state.unreachable) {
    if (!timer_due(state.timers.offline_retry, now, kOfflineRetryIntervalMs)) return;
    // This round tries the portal again, starting with the chat list.
    state.timers.offline_retry = now;
    state.timers.chat_list = 0;
  }
  if (state.upload_sync_at != 0 && now >= state.upload_sync_at) {
    state.upload_sync_at = 0;
    state.upload_sync_deadline = 0;
    state.timers.chat_list = 0;
    state.timers.new_messages = 0;
    state.timers.window = 0;
  }
  // Every call of the round gives way to a command that arrives meanwhile.
  AbandonWhen gives_way(state.command_waiting);
  state.in_round = true;
  state.round_slowed = false;
  state.round_abandoned = false;
  run_round(state, now);
  state.in_round = false;
  if (state.round_slowed) state.slowdown = std::min(state.slowdown + 1, kMaxSlowdown);
  report_unsaved(state);
}

void handle_worker_error(WorkerState& state, std::string_view context, WorkerError error) {
  if (is_login_required(error)) return expire_session(state, context);
  if (is_abandoned(error)) {
    // Gave way to a command: no failure, and the step runs again in the next round.
    log::debug("worker", "{}: уступил команде", context);
    state.round_abandoned = true;
    return;
  }
  if (is_rate_limited(error)) {
    // Only slowed down: the intervals stretch, no error line.
    log::info("worker", "{}: портал просит реже ({})", context, worker_error_log_text(error));
    state.round_slowed = true;
    return;
  }
  // A full disk is no connection failure: the portal answered, only its data cannot be kept.
  if (const CacheError* cache = error.as_cache(); cache && is_disk_full(*cache)) {
    log::warn("worker", "{}: {}", context, worker_error_log_text(error));
    if (!state.cache_full) {
      state.cache_full = true;
      state.post(ev::CacheWriteStatus{std::string(kDiskFullStatus)});
    }
    return;
  }
  if (const CacheError* cache = error.as_cache(); cache && state.session)
    (void)note_cache_damage(state.session->cache.path(), *cache);
  log::warn("worker", "{}: {}", context, worker_error_log_text(error));
  if (is_network_failure(error)) mark_unreachable(state);
  state.online = false;
  state.post(ev::ConnectionStatus{fmt::format("{}: {}", context, worker_error_text(error)), false});
}

void mark_unreachable(WorkerState& state) {
  if (!state.unreachable) state.timers.offline_retry = state.now_mono_ms();
  state.unreachable = true;
}

void note_cache_writes_ok(WorkerState& state) {
  if (!state.cache_full) return;
  if (state.session && !state.session->unsaved.empty()) return;  // kept, not written
  state.cache_full = false;
  state.post(ev::CacheWriteStatus{std::nullopt});
}

void set_connection_status(WorkerState& state, bool online, std::string_view text) {
  if (online) state.unreachable = false;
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
  auto chat = load_chat_or_kept(*state.session, dialog_id);
  if (!chat || !*chat || (*chat)->unread == unread) return;
  Chat changed = std::move(**chat);
  changed.unread = unread;
  if (!save_or_keep_chats(*state.session, std::span<const Chat>(&changed, 1))) return;
  reload_chats_from_cache(state);
}

void handle_resync_all(WorkerState& state) {
  if (!state.session) return;
  (void)meta_delete(state.session->cache, kMetaLastChatSyncAt);
  const std::int64_t now = state.now_mono_ms();
  state.timers = SyncTimers{};
  state.timers.full_resync = now;
  // The user asked for it: the portal is tried at once, also when it was unreachable.
  state.timers.offline_retry = 0;
  run_periodic_sync(state);
}

}  // namespace qov
