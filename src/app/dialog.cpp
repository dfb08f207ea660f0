#include "app/dialog.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/attachments.hpp"
#include "app/avatars.hpp"
#include "app/chat_info_panel.hpp"
#include "app/commands.hpp"
#include "app/composer.hpp"
#include "app/description.hpp"
#include "app/drafts.hpp"
#include "app/forwarding.hpp"
#include "app/members.hpp"
#include "app/message_actions.hpp"
#include "app/session.hpp"
#include "app/voice_controls.hpp"
#include "util/log.hpp"

namespace qov {

namespace {

// The edited flag a stored record keeps when the incoming copy replaces it: the portal's flag is
// not always sent again, so once a message was seen edited it stays edited unless it is deleted.
bool merged_edited(const ChatMessage& stored, const ChatMessage& incoming) {
  if (incoming.deleted) return false;
  if (incoming.edited) return true;
  if (stored.edited && !stored.deleted) return true;
  if (!stored.edited && !stored.deleted && !stored.text.empty()) {
    return !incoming.text.empty() && incoming.text != stored.text;
  }
  return false;
}

}  // namespace

bool confirm_dialog_switch(DialogOpenState& state, const std::string& dialog_id,
                           std::uint64_t event_generation, std::uint64_t current_generation) {
  if (event_generation != current_generation || state.generation != current_generation) return false;
  if (!state.dialog_id || *state.dialog_id != dialog_id) return false;
  state.confirmed_generation = event_generation;
  return true;
}

bool dialog_view_guard(const App& app, const std::string& dialog_id) {
  const std::uint64_t current = app.dialog_generation.current();
  return app.open_dialog_id && *app.open_dialog_id == dialog_id && app.dialog_open.dialog_id &&
         *app.dialog_open.dialog_id == dialog_id && app.dialog_open.generation == current &&
         app.dialog_open.confirmed_generation && *app.dialog_open.confirmed_generation == current;
}

bool scoped_dialog_guard(const App& app, const std::string& dialog_id, std::uint64_t generation,
                         std::int64_t user_id) {
  return app.open_dialog_id && app.own_user && generation == app.dialog_generation.current() &&
         user_id == app.own_user->id && *app.open_dialog_id == dialog_id && dialog_view_guard(app, dialog_id);
}

void merge_messages(App& app, std::vector<ChatMessage> incoming) {
  std::vector<ChatMessage>& list = app.messages;
  std::unordered_map<std::int64_t, std::size_t> index;
  index.reserve(list.size() + incoming.size());
  for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i].id, i);
  for (ChatMessage& m : incoming) {
    auto it = index.find(m.id);
    if (it == index.end()) {
      if (m.deleted) m.edited = false;
      index.emplace(m.id, list.size());
      list.push_back(std::move(m));
      continue;
    }
    ChatMessage& stored = list[it->second];
    m.edited = merged_edited(stored, m);
    stored = std::move(m);
  }
  // A settled pending record changed its id in place, so replacements can unsort the list too.
  const auto by_id = [](const ChatMessage& a, const ChatMessage& b) { return a.id < b.id; };
  if (list.size() >= 2 && !std::is_sorted(list.begin(), list.end(), by_id)) sort_messages_by_id(list);
}

void drop_pending_messages(App& app) {
  std::erase_if(app.messages, [](const ChatMessage& m) { return m.id < 0; });
}

void remove_messages_by_id(std::vector<ChatMessage>& messages, std::span<const std::int64_t> ids) {
  const std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
  std::erase_if(messages, [&](const ChatMessage& m) { return gone.contains(m.id); });
}

void remember_users(App& app, const std::vector<User>& users) {
  for (const User& u : users) app.users[u.id] = u;
}

std::optional<std::int64_t> oldest_message_id(const std::vector<ChatMessage>& messages) {
  std::optional<std::int64_t> oldest;
  for (const ChatMessage& m : messages) {
    if (m.id >= 1 && (!oldest || m.id < *oldest)) oldest = m.id;
  }
  return oldest;
}

AppTask focus_composer() {
  // Opening a dialog is the user's own choice (a click there has already taken the keyboard from any
  // other input), so typed keys go into its composer; without a composer on screen nothing is focused.
  return AppTask::focus(kComposerInputKey);
}

AppTask snap_messages_to_bottom() {
  return AppTask::scroll_to_end(kMessageScrollId);
}

AppTask jump_scroll_task(std::int64_t message_id) {
  // The message list names each message's row by the message id.
  return AppTask::scroll_to_row(kMessageScrollId, static_cast<std::uint64_t>(message_id));
}

AppTask switch_dialog(App& app, const std::string& dialog_id) {
  if (app.lock_dialog_mode || (app.open_dialog_id && *app.open_dialog_id == dialog_id)) return {};
  save_composer_text(app);
  keep_failed_sends(app);
  log::info("app", "UI: открываю диалог {}", dialog_id);
  app.open_dialog_id = dialog_id;
  const std::uint64_t g = app.dialog_generation.bump();
  app.dialog_open = DialogOpenState{std::nullopt, dialog_id, g, false, false};

  reset_member_editor(app.member_editor);
  reset_description_editor(app);
  app.mentions.clear();
  update_dialog_presence(app);
  stop_voice_media(app);
  app.messages.clear();
  app.readers.clear();
  app.pending_local_ids.clear();
  app.more_history = false;
  app.loading_older = false;
  app.error_line.reset();
  app.info_line.reset();
  cancel_edit(app);
  app.reply_to.reset();
  app.pending_confirmation.reset();
  app.pending_delete.reset();
  app.message_menu = MessageMenu{};
  close_forward_state(app.forward);
  // Sending entries go too: their results belong to the dialog being left.
  app.attachments = AttachmentQueue{{}, std::nullopt, {}, app.attachments.counter + 1};
  app.rename_text.reset();
  app.chat_search_open = false;
  app.chat_search_running = false;
  app.chat_search = ChatSearchState{};
  app.jump_target.reset();
  app.expanded_messages.clear();
  // The worker drops the previews it had not made yet for the dialog being left; asked again when
  // it opens again.
  std::erase_if(app.file_states,
                [](const auto& entry) { return std::holds_alternative<preview::Requested>(entry.second); });
  app.pins = PinsState{};
  app.pins_open = false;
  drop_chat_info(app);

  show_returned_failure(app);
  save_drafts(app);

  if (app.fast_history) app.fast_history->request_open(dialog_id, g);
  send_command(app, cmd::EnterDialog{dialog_id, g});
  // The answer follows in a few milliseconds; waiting for it here lets the first frame show the cached
  // messages instead of an empty list.
  if (app.fast_history) (void)app.fast_history->wait_answer(g, kCachedMessagesWait);
  // Every dialog shares the list's scroll place: a new one starts at its end, and stays there while
  // its first messages arrive.
  AppTask task = snap_messages_to_bottom();
  task.append(focus_composer());
  return task;
}

bool dialog_messages_awaited(const App& app) {
  return app.open_dialog_id && app.messages.empty() && !app.dialog_open.fresh_page_seen;
}

AppTask on_message(App& app, msg::OpenDialog m) {
  if (app.lock_dialog_mode) return {};
  log::info("app", "UI: выбран чат {}", m.dialog_id);
  app.new_chat_open = false;
  app.new_chat_searching = false;
  return switch_dialog(app, m.dialog_id);
}

AppTask on_message(App& app, msg::LoadOlderMessages) {
  if (app.loading_older || !app.open_dialog_id) return {};
  const std::optional<std::int64_t> oldest = oldest_message_id(app.messages);
  if (!oldest) return {};
  if (*oldest <= 1) {
    app.more_history = false;
    return {};
  }
  app.loading_older = true;
  send_command(app, cmd::LoadOlderHistory{*app.open_dialog_id, *oldest});
  return {};
}

AppTask on_message(App& app, msg::ShowFullMessage m) {
  if (app.open_dialog_id) app.expanded_messages.insert(m.message_id);
  return {};
}

AppTask on_event(App& app, ev::DialogSwitched e) {
  // The worker enters a group it has just created on its own, under the current generation; left
  // alone, the GUI would keep showing a dialog the worker no longer polls.
  if (app.awaiting_created_chat && e.generation == app.dialog_generation.current() &&
      (!app.open_dialog_id || *app.open_dialog_id != e.dialog_id)) {
    app.awaiting_created_chat = false;
    // The switch clears the lines; "Чат создан" came just before it and stays.
    std::optional<std::string> created = std::move(app.info_line);
    AppTask task = switch_dialog(app, e.dialog_id);
    app.info_line = std::move(created);
    return task;
  }
  if (!app.open_dialog_id || *app.open_dialog_id != e.dialog_id) return {};
  if (!confirm_dialog_switch(app.dialog_open, e.dialog_id, e.generation, app.dialog_generation.current())) {
    return {};
  }
  request_pins(app);
  return {};
}

AppTask on_event(App& app, ev::DialogOpened e) {
  if (app.lock_dialog_mode || !app.own_user || e.user_id != app.own_user->id) return {};
  if (!app.open_dialog_id || *app.open_dialog_id != e.dialog_id) return {};
  if (!app.dialog_open.dialog_id || *app.dialog_open.dialog_id != e.dialog_id) return {};
  if (e.generation != app.dialog_open.generation || e.generation != app.dialog_generation.current())
    return {};
  if (app.dialog_open.fresh_page_seen || app.dialog_open.history_applied) return {};

  remember_users(app, e.users);
  settle_echoed_messages(app, e.messages);
  const bool many = e.messages.size() >= 50;
  // A record already in the open list wins over the cached copy with the same id.
  std::unordered_set<std::int64_t> shown;
  for (const ChatMessage& m : app.messages) shown.insert(m.id);
  for (ChatMessage& m : e.messages) {
    if (shown.insert(m.id).second) app.messages.push_back(std::move(m));
  }
  sort_messages_by_id(app.messages);
  app.dialog_open.history_applied = true;
  if (many) app.more_history = true;
  request_image_previews(app);
  queue_avatars(app);
  return app.messages.empty() ? AppTask{} : snap_messages_to_bottom();
}

AppTask on_event(App& app, ev::MessagesMerged e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  remember_users(app, e.users);
  if (!app.dialog_open.fresh_page_seen) {
    app.dialog_open.fresh_page_seen = true;
    if (e.messages.size() >= 50) app.more_history = true;
  }
  settle_echoed_messages(app, e.messages);
  const bool first_messages =
      std::none_of(app.messages.begin(), app.messages.end(), [](const ChatMessage& m) { return m.id >= 0; });
  std::int64_t max = 0;
  for (const ChatMessage& m : app.messages) max = std::max(max, m.id);
  bool own_news = false;
  if (app.own_user) {
    for (const ChatMessage& m : e.messages) {
      if (m.author_id == app.own_user->id && !m.system && m.id > max) own_news = true;
    }
  }
  merge_messages(app, std::move(e.messages));
  request_image_previews(app);
  return own_news || (first_messages && !app.jump_target) ? snap_messages_to_bottom() : AppTask{};
}

AppTask on_event(App& app, ev::MessagesRemoved e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  app.dialog_open.fresh_page_seen = true;
  remove_messages_by_id(app.messages, e.ids);
  return {};
}

AppTask on_event(App& app, ev::OlderPageLoaded e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  remember_users(app, e.users);
  app.dialog_open.fresh_page_seen = true;
  merge_messages(app, std::move(e.messages));
  app.more_history = e.has_more;
  app.loading_older = false;
  request_image_previews(app);
  return {};
}

AppTask on_event(App& app, ev::ReadersLoaded e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  app.readers = std::move(e.readers);
  return {};
}

}  // namespace qov
