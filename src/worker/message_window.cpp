// The open dialog's fetch-and-store steps and the closures that post their results.
//
//   fetch_new_messages / fetch_messages_after   messages after the newest cached id; a burst
//                                               shows the newest window and opens a hole
//   fill_message_gap                            the hole, newest-first pages
//   reconcile_message_window                    edits, reactions and deletions of the newest 50
//   refresh_readers                             read marks
//   update_chat_row / mark_read_and_store       the chat row and the read mark they share
//   load_older_page                             one page before the oldest loaded message
//   guarded closures, LoadOlderHistory, MarkRead
#include "worker/message_window.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "api/message_methods.hpp"
#include "api/ordering.hpp"
#include "cache/chats.hpp"
#include "util/log.hpp"
#include "worker/chat_reload.hpp"
#include "worker/enter_dialog.hpp"
#include "worker/error_text.hpp"
#include "worker/message_gap.hpp"
#include "worker/periodic_sync.hpp"
#include "worker/unsaved_data.hpp"

namespace qov {

namespace {

// The page's messages newer than `last`, ascending; `last` moves to the newest of them.
std::vector<ChatMessage> take_newer(std::vector<ChatMessage>& page, std::int64_t& last) {
  // With `last` at 100, a page of 103, 99, 101 gives 101, 103 and moves `last` to 103. Kept
  // messages are moved out of `page`, so a caller that needs facts about the whole page must take
  // them before this call.
  std::vector<ChatMessage> kept;
  for (ChatMessage& m : page)
    if (m.id > last) kept.push_back(std::move(m));
  // The sort comes before `back()` is read as the newest id, so the page's own order doesn't
  // matter.
  sort_messages_by_id(kept);
  // With nothing newer `last` stays put; callers take the empty result as the end of paging.
  if (!kept.empty()) last = kept.back().id;
  return kept;
}

void append(std::vector<ChatMessage>& to, std::vector<ChatMessage> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}
void append(std::vector<User>& to, std::vector<User> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// One entry per user, the one with the highest message id, in the order users first appear.
std::vector<ReaderEntry> dedupe_readers(const std::vector<DialogReader>& readers) {
  std::vector<ReaderEntry> out;
  // Maps a user to their place in `out`, so a later and higher mark replaces the entry without
  // changing its position. Marks (7, 10), (8, 12), (7, 15) give user 7 at 15, then user 8 at 12.
  // On equal marks the first entry stays.
  std::unordered_map<std::int64_t, std::size_t> at;
  for (const DialogReader& r : readers) {
    auto [it, fresh] = at.try_emplace(r.user_id, out.size());
    if (fresh)
      out.push_back(ReaderEntry{r.user_id, r.name, r.last_read_message_id});
    else if (r.last_read_message_id > out[it->second].message_id)
      out[it->second] = ReaderEntry{r.user_id, r.name, r.last_read_message_id};
  }
  return out;
}

CacheResult<bool> save_one(WorkerSession& session, const Chat& chat) {
  return save_or_keep_chats(session, std::span<const Chat>(&chat, 1));
}

}  // namespace

// Pages forward from `after_id`, appending to `messages` and `users`. True means the page limit
// ran out while pages were still full, so more may be waiting; false means the end was reached.
// After an error the vectors may already hold earlier pages.
ApiResult<bool> fetch_messages_after(WorkerSession& session, std::string_view dialog_id,
                                     std::int64_t after_id, std::vector<ChatMessage>& messages,
                                     std::vector<User>& users) {
  std::int64_t last = after_id;
  for (int page_no = 0; page_no < kMaxForwardPages; ++page_no) {
    auto page = get_dialog_messages(*session.client, dialog_id, kMessageWindowSize, std::nullopt, last);
    if (!page) return std::unexpected(std::move(page.error()));
    append(users, std::move(page->users));
    auto kept = take_newer(page->messages, last);
    // A page without anything newer leaves `last` unchanged, so asking again would repeat the same
    // request.
    if (kept.empty()) return false;
    // Has to be taken before `kept` is moved into `messages`.
    const bool full = kept.size() >= kMessageWindowSize;
    append(messages, std::move(kept));
    // A full page holds at least a window's worth of distinct ids above `after_id`. With a window
    // of 50 and `after_id` 1000 it must reach 1050, so a `last` of 1030 already proves the page
    // short. The distance is measured from the start, so on later pages the next test decides.
    if (last <= after_id || last - after_id < static_cast<std::int64_t>(kMessageWindowSize)) return false;
    if (!full) return false;
  }
  return true;
}

// Narrows the stored hole from its high end, at most `pages` pages per call. What is left stays
// stored and the next call goes on from there. Messages are appended page by page, newer pages
// first, so the caller has to sort them.
std::expected<void, WorkerError> fill_message_gap(WorkerSession& session, std::string_view dialog_id,
                                                  int pages, std::vector<ChatMessage>& messages,
                                                  std::vector<User>& users) {
  auto stored = load_message_gap_or_kept(session, dialog_id);
  if (!stored) return std::unexpected(WorkerError::cache(std::move(stored.error())));
  if (!*stored) return {};
  MessageGap gap = **stored;
  for (int page_no = 0; page_no < pages; ++page_no) {
    // Also stores the page, and does so before the narrower hole is saved below. If the work stops
    // in between, the same page is fetched again; in the reverse order its messages would drop out
    // of the hole without being stored.
    auto page = load_older_page(session, dialog_id, gap.high);
    if (!page) return std::unexpected(std::move(page.error()));
    // `front()` is the lowest id because `load_older_page` sorts ascending. The hole closes when
    // the page reaches `low` or when the dialog has nothing older. For a hole 100 to 400, a full
    // page 350 to 399 leaves 100 to 350; a later page starting at 98 closes it.
    const bool closed = !page->has_more || page->messages.empty() || page->messages.front().id <= gap.low;
    // Taken before the loop below moves the messages out.
    const std::int64_t oldest = page->messages.empty() ? gap.low : page->messages.front().id;
    // Ids up to `low` are in the cache already, so only those inside the hole are reported as
    // filled.
    for (ChatMessage& m : page->messages)
      if (m.id > gap.low) messages.push_back(std::move(m));
    append(users, std::move(page->users));
    // An empty `next` removes the stored record, which is how a closed hole is forgotten.
    std::optional<MessageGap> next;
    if (!closed) next = MessageGap{gap.low, oldest};
    if (auto saved = save_or_keep_gap(session, dialog_id, next); !saved)
      return std::unexpected(WorkerError::cache(std::move(saved.error())));
    if (!next) break;
    gap = *next;
  }
  return {};
}

// One round of catching up: read what is newer than the cache, jump to the newest window if too
// much is waiting, store the messages, record the hole, then fill part of it. `messages` holds the
// new ones and `filled` those from the hole, both ascending.
std::expected<NewMessages, WorkerError> fetch_new_messages(WorkerSession& session, std::string_view dialog_id,
                                                           std::int64_t now_wall_ms) {
  auto row = load_dialog_info(session, dialog_id, now_wall_ms);
  if (!row) return std::unexpected(std::move(row.error()));
  auto newest = max_message_id_or_kept(session, dialog_id);
  if (!newest) return std::unexpected(WorkerError::cache(std::move(newest.error())));
  // `a` keeps the newest id from before this round, with 0 for an empty cache, while `last` below
  // moves on with each page.
  const std::int64_t a = newest->value_or(0);

  NewMessages out;
  // Whether more is waiting after the page that was read: then the newest window is shown at once
  // and what lies between is fetched as a hole, newest first.
  bool more = false;
  std::int64_t last = a;
  struct WindowJump {
    std::int64_t contiguous_up_to;
    std::int64_t oldest;
    bool full;
  };
  // Set only when a window was fetched past unread pages. `contiguous_up_to` is the last id
  // reached without a break and becomes the low end of the hole.
  std::optional<WindowJump> jump;
  if (a == 0) {
    // Nothing cached: paging forward from id 0 would walk the oldest history of a large dialog in
    // every round. The newest window is what the user sees anyway.
    auto page = fetch_message_window(session, dialog_id, *row, kMessageWindowSize);
    if (!page) return std::unexpected(WorkerError::api(std::move(page.error())));
    out.messages = take_newer(page->messages, last);
    out.users = std::move(page->users);
  } else {
    // The v2 tail is asked for by `chat_id`, so a row that doesn't know it yet has to use the
    // older method.
    bool legacy = row->chat_id == 0;
    if (!legacy) {
      auto page = tail_messages(*session.client, row->chat_id, dialog_id, last, kMessageWindowSize);
      if (page) {
        append(out.users, std::move(page->users));
        auto kept = take_newer(page->messages, last);
        // A next page is believed only if this one brought something newer, since otherwise there
        // has been no progress.
        more = page->has_next_page && !kept.empty();
        append(out.messages, std::move(kept));
      } else {
        // Lost sign-in, network trouble, an abandoned call and rate limits concern the connection
        // or the account rather than this method, so they end the round. Other errors lead to the
        // fallback.
        if (page.error().kind == ApiError::Kind::LoginRequired ||
            page.error().kind == ApiError::Kind::Network || page.error().kind == ApiError::Kind::Abandoned ||
            is_rate_limited(page.error()))
          return std::unexpected(WorkerError::api(std::move(page.error())));
        log::warn("worker", "v2 tail недоступен ({}); fallback на im.dialog.messages.get",
                  format_api_error(page.error()));
        legacy = true;
      }
    }
    if (legacy) {
      auto fetched = fetch_messages_after(session, dialog_id, a, out.messages, out.users);
      if (!fetched) return std::unexpected(WorkerError::api(std::move(fetched.error())));
      more = *fetched;
      // `fetch_messages_after` advances its own copy of the id, so `last` is caught up here. Its
      // pages are appended in ascending order, which makes `back()` the newest.
      if (!out.messages.empty()) last = std::max(last, out.messages.back().id);
    }
    if (more) {
      auto window = fetch_message_window(session, dialog_id, *row, kMessageWindowSize);
      if (!window) return std::unexpected(WorkerError::api(std::move(window.error())));
      // The lowest id of the whole window, including messages already known: a window overlapping
      // `last` must not look like a hole. 0 stands for no message found yet.
      std::int64_t oldest = 0;
      for (const ChatMessage& m : window->messages) oldest = oldest == 0 ? m.id : std::min(oldest, m.id);
      const bool full = window->messages.size() >= kMessageWindowSize;
      // Must be built before `take_newer` moves `last` to the window's newest id. With 1000
      // cached, a tail up to 1050 and a full window 1951 to 2000, this records 1050 and 1951, and
      // `gap_after_window` opens a hole between them. Taken afterwards, the low end would be 2000
      // and no hole would be seen.
      jump = WindowJump{last, oldest, full};
      append(out.users, std::move(window->users));
      append(out.messages, take_newer(window->messages, last));
    }
  }

  // Messages are stored before the hole is noted, because the hole's high end claims that the
  // window's block is in the cache.
  if (!out.messages.empty()) {
    if (auto m = save_or_keep_messages(session, out.users, out.messages); !m)
      return std::unexpected(WorkerError::cache(std::move(m.error())));
  }
  if (jump) {
    if (auto g = note_window_stored(session, dialog_id, jump->contiguous_up_to, jump->oldest, jump->full); !g)
      return std::unexpected(WorkerError::cache(std::move(g.error())));
  }
  // Runs after the hole was noted, so one opened in this round starts to fill at once. With an
  // empty cache at the start there was no older block to join up with.
  if (a != 0) {
    // The new messages are stored already: a fill that gave way to a command leaves the rest of the
    // hole for the next round, and what came goes to the screen.
    if (auto filled = fill_message_gap(session, dialog_id, kMaxGapPages, out.filled, out.users);
        !filled && !is_abandoned(filled.error()))
      return std::unexpected(std::move(filled.error()));
    // Gap pages arrive newest block first, each ascending in itself, so the whole needs sorting.
    sort_messages_by_id(out.filled);
  }
  sort_messages_by_id(out.messages);

  // A row without a chat id learns it from the first message that carries one, which can open the
  // v2 tail to later rounds. The row is loaded again, so that only `chat_id` differs from what is
  // stored.
  if (row->chat_id == 0) {
    auto with_chat = std::ranges::find_if(out.messages, [](const ChatMessage& m) { return m.chat_id != 0; });
    if (with_chat != out.messages.end()) {
      auto again = load_chat_or_kept(session, dialog_id);
      if (!again) return std::unexpected(WorkerError::cache(std::move(again.error())));
      if (*again) {
        Chat updated = std::move(**again);
        updated.chat_id = with_chat->chat_id;
        if (auto saved = save_one(session, updated); !saved)
          return std::unexpected(WorkerError::cache(std::move(saved.error())));
      }
    }
  }
  return out;
}

// Compares the newest window with what is cached and returns the window's messages together with
// the ids that have vanished from it. Edits and reactions arrive simply by storing the window over
// the cached copies.
std::expected<WindowReconciliation, WorkerError> reconcile_message_window(WorkerSession& session,
                                                                          std::string_view dialog_id,
                                                                          std::int64_t now_wall_ms) {
  auto row = load_dialog_info(session, dialog_id, now_wall_ms);
  if (!row) return std::unexpected(std::move(row.error()));
  auto page = fetch_message_window(session, dialog_id, *row, kMessageWindowSize);
  if (!page) return std::unexpected(WorkerError::api(std::move(page.error())));
  auto cached = load_messages(session.cache, dialog_id, kCachedWindowLimit);
  if (!cached) return std::unexpected(WorkerError::cache(std::move(cached.error())));
  // Messages held in memory because the cache couldn't take them are compared too, or their
  // deletion would go unnoticed.
  for (ChatMessage& m : kept_messages(session, dialog_id)) cached->push_back(std::move(m));
  // Has to be read before the window is stored. Afterwards the newest id would be the window's
  // own, and a hole below the window could not be recognised.
  auto cached_newest = max_message_id_or_kept(session, dialog_id);
  if (!cached_newest) return std::unexpected(WorkerError::cache(std::move(cached_newest.error())));

  WindowReconciliation out;
  // An empty window gives no lower bound to compare against, so nothing is counted as removed.
  if (!page->messages.empty()) {
    std::int64_t lowest = page->messages.front().id;
    std::unordered_set<std::int64_t> in_window;
    in_window.reserve(page->messages.size());
    for (const ChatMessage& m : page->messages) {
      in_window.insert(m.id);
      lowest = std::min(lowest, m.id);
    }
    // Only ids from `lowest` up are covered by the window; anything older is merely outside it.
    // For a window of 10, 12, 15 and cached 8, 10, 11, 15, only 11 is removed and 8 stays.
    for (const ChatMessage& m : *cached)
      if (m.id >= lowest && !in_window.contains(m.id)) out.removed.push_back(m.id);
  }
  if (auto m = save_or_keep_messages(session, page->users, page->messages); !m)
    return std::unexpected(WorkerError::cache(std::move(m.error())));
  if (!page->messages.empty()) {
    std::int64_t oldest = page->messages.front().id;
    for (const ChatMessage& m : page->messages) oldest = std::min(oldest, m.id);
    // The newest window may lie above what was cached: the hole between is fetched, not skipped.
    if (auto g = note_window_stored(session, dialog_id, cached_newest->value_or(0), oldest,
                                    page->messages.size() >= kMessageWindowSize);
        !g)
      return std::unexpected(WorkerError::cache(std::move(g.error())));
  }
  if (!out.removed.empty()) {
    if (auto d = remove_messages(session, dialog_id, out.removed); !d)
      return std::unexpected(WorkerError::cache(std::move(d.error())));
  }
  // Moved out last, since storing and the hole check above still read the page.
  out.messages = std::move(page->messages);
  out.users = std::move(page->users);
  return out;
}

std::expected<ReadersResult, WorkerError> refresh_readers(WorkerSession& session,
                                                          std::string_view dialog_id) {
  auto info = get_dialog_info(*session.client, dialog_id);
  if (!info) return std::unexpected(WorkerError::api(std::move(info.error())));
  ReadersResult out;
  out.readers = dedupe_readers(info->readers);
  // Read marks are asked for again in a few seconds: a full disk only leaves the cached ones older.
  if (auto r = replace_readers(session.cache, dialog_id, out.readers); !r && !is_disk_full(r.error()))
    return std::unexpected(WorkerError::cache(std::move(r.error())));
  // Moved only after the reader list was taken from it; the caller gets the rest of the answer
  // along with the deduplicated readers.
  out.info = std::move(*info);
  return out;
}

// Makes `message` the row's preview and returns the saved row. An unknown dialog gives an empty
// optional and no row is created. The preview is overwritten without comparing ids, so the caller
// has to pass the newest message.
std::expected<std::optional<Chat>, WorkerError> update_chat_row(WorkerSession& session,
                                                                std::string_view dialog_id,
                                                                const ChatMessage& message,
                                                                bool clear_unread) {
  auto row = load_chat_or_kept(session, dialog_id);
  if (!row) return std::unexpected(WorkerError::cache(std::move(row.error())));
  if (!*row) return std::optional<Chat>{};
  Chat chat = std::move(**row);
  chat.last_message = MessagePreview{message.id,          message.text, message.author_id,
                                     message.author_name, message.date, !message.files.empty()};
  // The activity date can't go backwards, even if `message` is older than the last recorded
  // activity.
  chat.date_last_activity = std::max(chat.date_last_activity, message.date);
  if (clear_unread) {
    chat.unread = 0;
    chat.unread_marked = false;
  }
  if (auto saved = save_one(session, chat); !saved)
    return std::unexpected(WorkerError::cache(std::move(saved.error())));
  return std::optional<Chat>(std::move(chat));
}

// Tells the portal first and changes the cached row only after it agreed, so a failed call leaves
// the unread count as it was. An empty `message_id` names no particular message.
std::expected<ReadResult, WorkerError> mark_read_and_store(WorkerSession& session, std::string_view dialog_id,
                                                           std::optional<std::int64_t> message_id) {
  log::info("worker", "mark_read: диалог {}, message_id={}", dialog_id,
            message_id ? std::to_string(*message_id) : std::string("нет"));
  auto answer = mark_dialog_read(*session.client, dialog_id, message_id);
  if (!answer) return std::unexpected(WorkerError::api(std::move(answer.error())));
  auto row = load_chat_or_kept(session, dialog_id);
  if (!row) return std::unexpected(WorkerError::cache(std::move(row.error())));
  auto newest = max_message_id_or_kept(session, dialog_id);
  if (!newest) return std::unexpected(WorkerError::cache(std::move(newest.error())));
  // Without a cached row there is nothing to update, but the mark was accepted, so its answer
  // still counts as success.
  if (!*row) return std::move(*answer);
  Chat chat = std::move(**row);
  // The portal's own `last_id` wins, then the newest known id, then 0. An answer without `last_id`
  // and a newest id of 500 gives 500; with no messages known either, the 0 is stored below as no
  // value instead of as an id.
  const std::int64_t read_up_to = answer->last_id.value_or(newest->value_or(0));
  chat.unread = 0;
  chat.unread_marked = false;
  chat.marked_id.reset();
  chat.last_read_message_id = read_up_to > 0 ? std::optional<std::int64_t>(read_up_to) : std::nullopt;
  if (auto saved = save_one(session, chat); !saved)
    return std::unexpected(WorkerError::cache(std::move(saved.error())));
  return std::move(*answer);
}

std::expected<OlderPage, WorkerError> load_older_page(WorkerSession& session, std::string_view dialog_id,
                                                      std::int64_t before_id) {
  // Ids start at 1, so nothing can lie before it. The default page is empty, which
  // `fill_message_gap` takes as the end of the dialog.
  if (before_id <= 1) return OlderPage{};
  auto page = get_dialog_messages(*session.client, dialog_id, kMessageWindowSize, before_id, std::nullopt);
  if (!page) return std::unexpected(WorkerError::api(std::move(page.error())));
  OlderPage out;
  // Keeps the bound strict whatever the page contains, so the boundary message is neither shown
  // twice nor counted below.
  for (ChatMessage& m : page->messages)
    if (m.id < before_id) out.messages.push_back(std::move(m));
  sort_messages_by_id(out.messages);
  // Judged by a full page, so it may promise one page too many. If exactly a window's worth of
  // older messages is left, this says true and the next call returns an empty page with false.
  out.has_more = out.messages.size() >= kMessageWindowSize;
  if (!out.messages.empty()) {
    if (auto m = save_or_keep_messages(session, page->users, out.messages); !m)
      return std::unexpected(WorkerError::cache(std::move(m.error())));
  }
  out.users = std::move(page->users);
  return out;
}

// `g1` is the generation the work began with. False means it is out of date or the session is
// gone, and nothing was written. True doesn't promise that the writes succeeded, since both
// results are dropped.
bool guarded_sync_write(WorkerState& state, std::uint64_t g1, std::string_view dialog_id,
                        const ChatMessage& newest, bool mark_read) {
  if (!state.generation.is_current(g1) || !state.session) return false;
  (void)update_chat_row(*state.session, dialog_id, newest, true);
  if (mark_read) (void)mark_read_and_store(*state.session, dialog_id, newest.id);
  return true;
}

bool apply_new_messages(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                        std::vector<ChatMessage> messages, std::vector<User> users) {
  if (!state.generation.is_current(g1)) return false;
  // The fallback title, used when there is no session, the row is unknown or loading it fails.
  // Messages are posted in those cases too.
  std::string title = fmt::format("Чат {}", dialog_id);
  bool muted = false;
  if (state.session) {
    if (auto row = load_chat_or_kept(*state.session, dialog_id); row && *row) {
      title = (*row)->title;
      muted = (*row)->muted;
    }
  }
  // Comes before the post below, which moves `messages` away.
  if (state.notifications)
    state.notifications->notify_messages(
        dialog_id, title, muted, messages,
        NotifyContext{state.open_dialog, state.window_active, state.lock_mode});
  state.post(ev::MessagesMerged{dialog_id, std::move(messages), std::move(users)});
  reload_chats_from_cache(state);
  return true;
}

bool apply_window_reconciliation(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                                 WindowReconciliation result) {
  if (!state.generation.is_current(g1)) return false;
  // Uses the messages before the post below takes them. Unread marks stay as they are, because
  // reconciling the window doesn't mean that the user has read it.
  if (!result.messages.empty() && state.session)
    (void)update_chat_row(*state.session, dialog_id, result.messages.back(), false);
  if (!result.messages.empty())
    state.post(ev::MessagesMerged{dialog_id, std::move(result.messages), std::move(result.users)});
  // Posted after the merge, and only when something has vanished.
  if (!result.removed.empty()) state.post(ev::MessagesRemoved{dialog_id, std::move(result.removed)});
  reload_chats_from_cache(state);
  return true;
}

bool apply_readers(WorkerState& state, std::uint64_t g1, const std::string& dialog_id,
                   std::vector<ReaderEntry> readers, std::uint32_t unread) {
  // Neither the readers nor the unread count of an outdated generation may reach the screen or the
  // cached row.
  if (!state.generation.is_current(g1)) return false;
  state.post(ev::ReadersLoaded{dialog_id, std::move(readers)});
  set_cached_unread(state, dialog_id, unread);
  return true;
}

// The dialog is checked twice, before and after the fetch, because it may be left while the page
// is on its way.
void handle_load_older_history(WorkerState& state, const cmd::LoadOlderHistory& command) {
  if (!state.session || !is_open_dialog_current(state, command.dialog_id)) return;
  auto page = load_older_page(*state.session, command.dialog_id, command.oldest_id);
  if (!page) return handle_worker_error(state, "история вверх", std::move(page.error()));
  // The page stays cached, but a dialog left during the fetch gets no page.
  if (!is_open_dialog_current(state, command.dialog_id)) return;
  state.post(ev::OlderPageLoaded{command.dialog_id, std::move(page->messages), std::move(page->users),
                                 page->has_more});
}

void handle_mark_read(WorkerState& state, const cmd::MarkRead& command) {
  if (!state.session) return;
  // The command names no message, so unless the portal returns a `last_id`, the row is marked read
  // up to the newest known message.
  auto marked = mark_read_and_store(*state.session, command.dialog_id, std::nullopt);
  if (!marked) return handle_worker_error(state, "отметка прочтения", std::move(marked.error()));
  // The list is rebuilt from the cache, so it has to wait until the cleared row was saved.
  reload_chats_from_cache(state);
}

}  // namespace qov
