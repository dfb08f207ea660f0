// Entering a dialog. Every step checks that the generation of the switch is still current before it
// writes what depends on the dialog or posts anything about it.
#include "worker/enter_dialog.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/message_methods.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "chat_info/chat_info.hpp"
#include "chat_info/dialog_info.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "worker/chat_reload.hpp"
#include "worker/message_gap.hpp"
#include "worker/message_window.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/session.hpp"
#include "worker/unsaved_data.hpp"

namespace qov {

namespace {

Chat chat_row_from_dialog(std::string_view dialog_id, const DialogInfo& info, std::int64_t now) {
  Chat chat;
  chat.dialog_id = std::string(dialog_id);
  chat.chat_id = info.chat_id;
  chat.kind = info.type.empty() || info.type == "private" ? "user" : info.type;
  chat.title = trim_white_space(info.title).empty() ? fmt::format("Диалог {}", dialog_id) : info.title;
  chat.unread = info.unread_counter;
  chat.date_last_activity = now;
  return chat;
}

// All three timers get the same monotonic reading, which changes of the wall clock do not move.
void arm_dialog_timers(WorkerState& state) {
  const std::int64_t now = state.now_mono_ms();
  state.timers.new_messages = now;
  state.timers.window = now;
  state.timers.readers = now;
}

// The generation is read before the error is handled. If the switch is still current, the dialog
// stays open with its timers armed despite the failure; otherwise the user has moved on and the
// dialog is forgotten.
void entering_failed(WorkerState& state, std::uint64_t g, WorkerError error) {
  const std::uint64_t g1 = state.generation.current();
  handle_worker_error(state, "открытие диалога", std::move(error));
  if (g1 == g)
    arm_dialog_timers(state);
  else
    forget_open_dialog(state);
}

}  // namespace

// A cached row is returned without asking the portal, so its counters may be old. Only an unknown
// dialog costs a call, and its row is stored before it is returned, so the chat list can show it.
std::expected<Chat, WorkerError> load_dialog_info(WorkerSession& session, std::string_view dialog_id,
                                                  std::int64_t now) {
  auto cached = load_chat_or_kept(session, dialog_id);
  if (!cached) return std::unexpected(WorkerError::cache(std::move(cached.error())));
  if (*cached) return std::move(**cached);

  DialogInfo info;
  if (auto fetched = get_dialog_info(*session.client, dialog_id)) {
    info = std::move(*fetched);
  } else if (fetched.error().kind == ApiError::Kind::LoginRequired || fetched.error().silent ||
             fetched.error().kind == ApiError::Kind::Abandoned) {
    // A silent portal would only be asked for the window next, and a call that gave way to a
    // command says nothing of the chat: no stand-in row for either.
    return std::unexpected(WorkerError::api(std::move(fetched.error())));
  } else {
    log::info("worker", "im.dialog.get({}) недоступен: {}; временная заглушка чата", dialog_id,
              format_api_error(fetched.error()));
    info = DialogInfo{};
    info.type = "user";
  }
  Chat row = chat_row_from_dialog(dialog_id, info, now);
  if (auto saved = save_or_keep_chats(session, std::span<const Chat>(&row, 1)); !saved)
    return std::unexpected(WorkerError::cache(std::move(saved.error())));
  return row;
}

// A row without a chat_id cannot use the first method and goes straight to the one that takes the
// dialog id. LoginRequired is returned at once; after other errors the second method is tried.
std::expected<MessagePage, ApiError> fetch_message_window(WorkerSession& session, std::string_view dialog_id,
                                                          const Chat& chat_row, std::uint32_t limit) {
  if (chat_row.chat_id != 0) {
    auto page = list_messages(*session.client, chat_row.chat_id, dialog_id, limit);
    if (page || page.error().kind == ApiError::Kind::LoginRequired) return page;
    log::warn("worker", "v2 Chat.Message.list недоступен ({}); fallback на im.dialog.messages.get",
              format_api_error(page.error()));
  }
  return get_dialog_messages(*session.client, dialog_id, limit, std::nullopt, std::nullopt);
}

// The id alone is not enough: once a newer switch has begun, the dialog is still recorded as open
// but its generation is no longer current.
bool is_open_dialog_current(const WorkerState& state, std::string_view dialog_id) {
  return state.open_dialog && *state.open_dialog == dialog_id &&
         state.generation.is_current(state.open_generation);
}

// Also tells two visits to one dialog apart: work begun at generation 5 is refused after the same
// dialog was reopened at 6.
bool is_open_dialog_at(const WorkerState& state, std::string_view dialog_id, std::uint64_t generation) {
  return is_open_dialog_current(state, dialog_id) && generation == state.open_generation;
}

// With open_dialog empty both checks above give false, so late results for the dialog are refused.
void forget_open_dialog(WorkerState& state) {
  stop_dialog_media(state);
  state.open_dialog.reset();
  state.open_generation = 0;
  clear_member_context(state.member_context);
}

// The interface is told of the switch first, then the chat row, the message window, the read mark
// and the readers follow. A portal call may outlast the user's next switch, so the generation is
// checked again after each one, and a stale entry ends by forgetting the dialog. Failing to get
// the row or the window, or to store them, ends the entry; a failed read mark or readers call is
// only reported.
void enter_dialog(WorkerState& state, std::string dialog_id, std::uint64_t g) {
  if (!state.session) return;
  auto current = [&] { return state.generation.is_current(g); };
  // The switch was overtaken before it began. The dialog open until now is dropped as well, since
  // the user has already left it.
  if (!current()) return forget_open_dialog(state);

  stop_dialog_media(state);
  log::info("worker", "worker: открываю диалог {}", dialog_id);
  state.open_dialog = dialog_id;
  state.open_generation = g;
  clear_member_context(state.member_context);
  // Posted before any portal call, so the interface need not wait for the network, and ahead of
  // the other events for this dialog.
  state.post(ev::DialogSwitched{dialog_id, g});

  (void)meta_set(state.session->cache, kMetaOpenDialog, dialog_id);
  if (state.notifications) {
    // The newest cached id is the first mark for notifications, raised once the page is here: 120
    // from the cache, then 135 from the page. A failed read or an empty cache gives 0.
    auto newest = max_message_id_or_kept(*state.session, dialog_id);
    state.notifications->note_last_seen_message(dialog_id, newest && *newest ? **newest : 0);
  }

  auto row = load_dialog_info(*state.session, dialog_id, state.now_wall_ms());
  if (!row) return entering_failed(state, g, std::move(row.error()));
  Chat chat_row = std::move(*row);
  if (!current()) return forget_open_dialog(state);

  auto page = fetch_message_window(*state.session, dialog_id, chat_row, kMessageWindowSize);
  if (!page) return entering_failed(state, g, WorkerError::api(std::move(page.error())));
  if (!current()) return forget_open_dialog(state);

  WorkerSession& session = *state.session;
  // A row without a chat_id learns it from the page and is saved again, so the next entry can use
  // the first method.
  if (page->chat_id != 0 && chat_row.chat_id == 0) {
    chat_row.chat_id = page->chat_id;
    if (auto saved = save_or_keep_chats(session, std::span<const Chat>(&chat_row, 1)); !saved)
      return entering_failed(state, g, WorkerError::cache(std::move(saved.error())));
  }
  // Must be read before the page is stored, or the newest id would be the page's own and no hole
  // could be seen. With 100 in the cache and a window starting at 151, the messages between them
  // may be missing.
  auto cached_newest = max_message_id_or_kept(session, dialog_id);
  if (!cached_newest) return entering_failed(state, g, WorkerError::cache(std::move(cached_newest.error())));
  if (auto messages = save_or_keep_messages(session, page->users, page->messages); !messages)
    return entering_failed(state, g, WorkerError::cache(std::move(messages.error())));
  if (!page->messages.empty()) {
    // Messages that came while the client was closed may not all fit the window: the hole between
    // the cache and the window is fetched by the new-messages step.
    std::int64_t oldest = page->messages.front().id;
    // The minimum is searched for, so the order of the page does not matter.
    for (const ChatMessage& m : page->messages) oldest = std::min(oldest, m.id);
    if (auto gap = note_window_stored(session, dialog_id, cached_newest->value_or(0), oldest,
                                      page->messages.size() >= kMessageWindowSize);
        !gap)
      return entering_failed(state, g, WorkerError::cache(std::move(gap.error())));
  }
  if (!current()) return forget_open_dialog(state);

  std::int64_t highest = 0;
  for (const ChatMessage& m : page->messages) highest = std::max(highest, m.id);
  if (state.notifications) state.notifications->note_last_seen_message(dialog_id, highest);

  reload_chats_from_cache(state);
  // Posted even when empty: the open list says "Загрузка..." until the portal's first page came.
  state.post(ev::MessagesMerged{dialog_id, page->messages, page->users});

  // One's own messages are left out: a page whose only unread messages are one's own needs no read
  // mark.
  const std::int64_t own_id = state.session->own_user.id;
  const bool unread_from_others = std::ranges::any_of(
      page->messages, [&](const ChatMessage& m) { return m.unread && m.author_id != own_id; });
  if (!current()) return forget_open_dialog(state);
  // The row counts too, because unread messages may be older than the page, and unread_marked may
  // be set while the counter is 0.
  if (unread_from_others || chat_row.unread != 0 || chat_row.unread_marked) {
    auto marked = mark_read_and_store(*state.session, dialog_id, std::nullopt);
    // Checked before the result is looked at, so an error about a dialog already left is not
    // reported.
    if (!current()) return forget_open_dialog(state);
    if (marked)
      reload_chats_from_cache(state);
    else
      handle_worker_error(state, "отметка прочтения", std::move(marked.error()));
  }

  if (!current()) return forget_open_dialog(state);
  // The read mark may have ended the session.
  if (state.session) {
    auto readers = refresh_readers(*state.session, dialog_id);
    if (!current()) return forget_open_dialog(state);
    if (!readers) {
      handle_worker_error(state, "читатели", std::move(readers.error()));
    } else {
      state.post(ev::ReadersLoaded{dialog_id, readers->readers});
      ChatInfo info = chat_info_from_dialog(readers->info, chat_row);
      // The member context belongs to the open dialog, so it is replaced only while this dialog is
      // still that one. The members and both flags are reset together, or an old list would pass
      // for loaded.
      if (is_open_dialog_current(state, dialog_id)) {
        state.read_only = info.read_only;
        if (info.read_only && state.recorder) state.recorder->cancel();
        state.member_context.info = info;
        state.member_context.members.clear();
        state.member_context.loaded = false;
        state.member_context.complete = false;
      }
      // The info is moved away here, so read_only and the copy for the member context have to be
      // taken earlier.
      state.post(ev::ChatInfoLoaded{std::move(info), dialog_id, {}, std::nullopt, std::nullopt});
      // Puts the portal's fresh counter in place of the cached one; an answer without a chat_id is
      // not used for this.
      if (readers->info.chat_id != 0) set_cached_unread(state, dialog_id, readers->info.unread_counter);
    }
  }

  // The session is tested again because handling an error above may have ended it.
  if (current() && state.session) {
    set_connection_status(state, true, "");
    arm_dialog_timers(state);
  }
}

}  // namespace qov
