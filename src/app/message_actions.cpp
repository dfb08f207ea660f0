// Message actions. Sections:
//   1. the delete rules
//   2. the action menu, delete and the other confirmations
//   3. reactions
//   4. pins
//   5. in-chat search and jumping to a message
#include "app/message_actions.hpp"

#include <algorithm>
#include <atomic>

#include "app/attachments.hpp"
#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/field_keys.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// The pointer leads into `app.messages` and is valid only until that list changes.
const ChatMessage* find_message(const App& app, std::int64_t id) {
  auto it = std::find_if(app.messages.begin(), app.messages.end(),
                         [&](const ChatMessage& m) { return m.id == id; });
  return it == app.messages.end() ? nullptr : &*it;
}

bool contains_id(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Each jump gets its own widget id, so the row is found again even when the same message is the
// target twice in a row.
std::string new_jump_widget_id() {
  // The counter is shared by all jumps of the process; fetch_add returns the old value, so the
  // first id is "jump-target-1".
  static std::atomic<std::uint64_t> next{0};
  return "jump-target-" + std::to_string(next.fetch_add(1) + 1);
}

}  // namespace

// ---- 1. the delete rules ----

std::optional<DeleteRequest> delete_request_for(const App& app, const ChatMessage& message) {
  // Gives a request only for an own, undeleted message of the open dialog, and none while another
  // delete is waiting for its answer. The request records session, user and dialog generation, so
  // it can later be compared with the state of that moment.
  if (!app.session_stamp || app.lock_dialog_mode || app.pending_delete) return std::nullopt;
  if (!app.own_user || app.own_user->id != app.session_stamp->user_id) return std::nullopt;
  if (message.author_id != app.own_user->id || message.id <= 0) return std::nullopt;
  if (message.deleted || message.system) return std::nullopt;
  if (!app.open_dialog_id || *app.open_dialog_id != message.dialog_id) return std::nullopt;
  // Missing chat information does not block the delete; only a chat known to be read-only does.
  if (app.chat_info && app.chat_info->read_only) return std::nullopt;
  return DeleteRequest{message.dialog_id, app.session_stamp->uuid, app.session_stamp->user_id,
                       app.dialog_generation.current(), message.id};
}

// Builds the request anew from the present state and compares. A changed session, a reopened
// dialog, a message already deleted or a delete under way all make the result differ or come out
// empty.
bool is_delete_request_current(const App& app, const DeleteRequest& request) {
  const ChatMessage* m = find_message(app, request.message_id);
  return m != nullptr && delete_request_for(app, *m) == request;
}

// ---- 2. the action menu, delete and the other confirmations ----

AppTask on_message(App& app, msg::ToggleMessageMenu m) {
  // Computed before the id is stored, because it compares with the previous one: the same message
  // closes an open menu, another message moves it there and keeps it open.
  app.message_menu.open = !(app.message_menu.open && app.message_menu.message_id == m.message_id);
  app.message_menu.message_id = m.message_id;
  return {};
}

AppTask on_message(App& app, msg::AskDeleteMessage m) {
  if (!is_delete_request_current(app, m.request)) return {};
  // The new uuid travels from here into the command and PendingDelete, so the answer can be tied
  // to this very question even when the same message is asked about twice.
  app.pending_confirmation = confirm::DeleteMessage{std::move(m.request), app.env.new_uuid()};
  app.message_menu.open = false;
  return {};
}

AppTask on_message(App& app, msg::ConfirmPending m) {
  // The confirmation sent back must equal the one pending, so a click on a question that has since
  // been replaced does nothing.
  if (!app.pending_confirmation || *app.pending_confirmation != m.shown) return {};
  app.pending_confirmation.reset();
  if (auto* d = std::get_if<confirm::DeleteMessage>(&m.shown)) {
    // Time passes between question and answer, so the request is checked once more just before
    // sending.
    if (!is_delete_request_current(app, d->request)) return {};
    const DeleteRequest& r = d->request;
    if (send_command(app, cmd::DeleteMessage{r.dialog_id, r.session_uuid, r.user_id, r.generation,
                                             r.message_id, d->request_id})) {
      // Recorded only when the command was sent. Otherwise no answer would ever clear it, and
      // delete_request_for would refuse every later delete.
      app.pending_delete = PendingDelete{r, d->request_id};
    } else {
      app.error_line = "Не удалось отправить запрос удаления";
    }
  } else if (auto* l = std::get_if<confirm::LeaveChat>(&m.shown)) {
    send_command(app, cmd::LeaveChat{l->dialog_id});
  } else if (auto* c = std::get_if<confirm::DeleteChat>(&m.shown)) {
    send_command(app, cmd::DeleteChat{c->dialog_id});
  } else {
    // The remaining kind of confirmation is reading everything, which lock mode refuses here even
    // after the question was shown.
    if (app.lock_dialog_mode) {
      app.error_line = "Массовые действия запрещены в режиме --lock-dialog";
      return {};
    }
    // The progress starts at 0 of the number of candidates gathered before the question.
    app.read_all = ReadAllProgress{true, 0, app.read_all_candidates.size()};
    app.info_line = "Прочитать всё: начинаю...";
    send_command(app, cmd::ReadAll{});
  }
  return {};
}

AppTask on_message(App& app, msg::CancelPending) {
  app.pending_confirmation.reset();
  // The candidates go with whichever question was cancelled, so a later run does not count old
  // ones.
  app.read_all_candidates.clear();
  return {};
}

AppTask on_event(App& app, ev::DeleteResult e) {
  // The answer must match the waiting delete in all six values; anything else is dropped and the
  // wait goes on.
  const PendingDelete* p = app.pending_delete ? &*app.pending_delete : nullptr;
  if (p == nullptr || p->request.generation != e.generation || p->request.message_id != e.message_id ||
      p->request.user_id != e.session_user_id || p->request.session_uuid != e.session_uuid ||
      p->request.dialog_id != e.dialog_id || p->request_id != e.request_id) {
    return {};
  }
  // Cleared before the view is checked. If the user has moved to another dialog meanwhile, the
  // result is not shown, but deletes become possible again.
  app.pending_delete.reset();
  if (!app.session_stamp || app.session_stamp->user_id != e.session_user_id ||
      app.session_stamp->uuid != e.session_uuid || !app.open_dialog_id ||
      *app.open_dialog_id != e.dialog_id || app.dialog_generation.current() != e.generation) {
    return {};
  }
  if (e.error) {
    app.error_line = "Не удалось удалить сообщение " + std::to_string(e.message_id) + ": " + *e.error;
    return {};
  }
  // The message stays in the list as a placeholder without files and reactions. Its `deleted` flag
  // makes delete_request_for refuse it and keeps it from being newly pinned.
  for (ChatMessage& m : app.messages) {
    if (m.id != e.message_id || m.dialog_id != e.dialog_id) continue;
    m.deleted = true;
    m.text = "Это сообщение было удалено";
    m.files.clear();
    m.reactions.clear();
  }
  return {};
}

// ---- 3. reactions ----

namespace {

void toggle_reaction(App& app, const std::string& code, std::int64_t message_id) {
  if (!app.open_dialog_id) return;
  bool own = false;
  // Decides between setting and removing: an own reaction with this code is removed, otherwise it
  // is set. A message not in the list counts as having none.
  if (const ChatMessage* m = find_message(app, message_id)) {
    own = std::any_of(m->reactions.begin(), m->reactions.end(),
                      [&](const Reaction& r) { return r.code == code && r.own; });
  }
  // The shown reactions change only with the next synchronisation.
  send_command(app, cmd::SetReaction{*app.open_dialog_id, code, message_id, !own});
}

}  // namespace

AppTask on_message(App& app, msg::ToggleReaction m) {
  app.message_menu.open = false;
  toggle_reaction(app, m.code, m.message_id);
  return {};
}

AppTask on_message(App& app, msg::ToggleReactionChip m) {
  // A click on a chip leaves the action menu as it is, unlike a choice made from the menu.
  toggle_reaction(app, m.code, m.message_id);
  return {};
}

AppTask on_event(App& app, ev::ReactionResult e) {
  if (e.error) app.error_line = "Не удалось изменить реакцию: " + *e.error;
  return {};
}

// ---- 4. pins ----

void request_pins(App& app) {
  if (!app.open_dialog_id || !app.own_user) return;
  // The generation and user id go along so that the answer can be checked against the view it was
  // asked for.
  if (!send_command(app,
                    cmd::LoadPins{*app.open_dialog_id, app.dialog_generation.current(), app.own_user->id})) {
    app.pins.error = "Не удалось запросить закрепления";
  }
}

AppTask on_message(App& app, msg::TogglePins) {
  app.pins_open = !app.pins_open;
  // Each opening asks again; until the answer comes, the panel keeps the ids from the last load.
  if (app.pins_open) request_pins(app);
  return {};
}

AppTask on_message(App& app, msg::ClosePins) {
  app.pins_open = false;
  return {};
}

AppTask on_message(App& app, msg::PinMessage m) {
  if (!app.open_dialog_id || !app.own_user || m.message_id <= 0 || app.lock_dialog_mode) return {};
  const std::vector<std::int64_t>& chosen = m.personal ? app.pins.personal_ids : app.pins.shared_ids;
  // Asking for the state that already holds sends nothing. Removing a pin works for messages
  // outside the loaded page, while adding one needs a loaded, undeleted record.
  if (contains_id(chosen, m.message_id)) {
    if (m.pin) return {};
  } else {
    if (!m.pin) return {};
    const ChatMessage* record = find_message(app, m.message_id);
    if (record == nullptr || record->deleted) return {};
  }
  // The pin lists are not touched here: a successful PinResult requests them again, and PinsLoaded
  // replaces them.
  if (!send_command(app, cmd::SetMessagePin{*app.open_dialog_id, app.dialog_generation.current(),
                                            app.own_user->id, m.message_id, m.personal, m.pin})) {
    app.error_line = "Не удалось изменить закрепление";
  }
  return {};
}

AppTask on_event(App& app, ev::PinsLoaded e) {
  if (!scoped_dialog_guard(app, e.dialog_id, e.generation, e.session_user_id)) return {};
  app.pins.shared_ids = std::move(e.shared_ids);
  app.pins.personal_ids = std::move(e.personal_ids);
  app.pins.error = std::move(e.error);
  app.pins.personal_has_next = e.personal_has_next;
  return {};
}

AppTask on_event(App& app, ev::PinResult e) {
  if (!scoped_dialog_guard(app, e.dialog_id, e.generation, e.session_user_id)) return {};
  if (e.success) {
    app.info_line = std::move(e.text);
    request_pins(app);
  } else {
    app.error_line = std::move(e.text);
  }
  return {};
}

// ---- 5. in-chat search and jumping to a message ----

AppTask on_message(App& app, msg::ToggleChatSearch) {
  app.chat_search_open = !app.chat_search_open;
  // Both opening and closing start from an empty search. With the query gone, a late answer to the
  // old one no longer matches in the ChatSearchResult handler.
  app.chat_search = ChatSearchState{};
  app.chat_search_running = false;
  return app.chat_search_open ? AppTask::focus(kChatSearchKey) : AppTask{};
}

AppTask on_message(App& app, msg::CloseChatSearch) {
  app.chat_search_open = false;
  app.chat_search_running = false;
  return {};
}

AppTask on_message(App& app, msg::ChatSearchChanged m) {
  // Stored before the length check, so answers to the earlier text become outdated even when the
  // new text is too short to search for.
  app.chat_search.query = m.text;
  // The length is taken with utf8_count rather than size(), which is already 2 for a single
  // Cyrillic letter.
  if (utf8_count(m.text) < 2) {
    app.chat_search_running = false;
    app.chat_search.results.clear();
    return {};
  }
  if (!app.open_dialog_id) return {};
  app.chat_search_running = true;
  app.chat_search.error.reset();
  send_command(app, cmd::SearchInChat{*app.open_dialog_id, std::move(m.text)});
  return {};
}

AppTask on_event(App& app, ev::ChatSearchResult e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  // Users are remembered before the query is compared, so even an outdated answer contributes its
  // users.
  remember_users(app, e.users);
  // Answers may arrive after further typing: once the query is "abc", the results for "ab" are
  // dropped and the search still counts as running.
  if (e.query != app.chat_search.query) return {};
  app.chat_search_running = false;
  app.chat_search.results = std::move(e.messages);
  app.chat_search.error = std::move(e.error);
  return {};
}

AppTask on_message(App& app, msg::JumpToMessage m) {
  if (!app.open_dialog_id || !app.own_user) return {};
  // A jump is accepted only for an id listed in an open panel. Both checks read the open flags, so
  // they must come before the flags are cleared below.
  const bool in_pins = app.pins_open && (contains_id(app.pins.shared_ids, m.message_id) ||
                                         contains_id(app.pins.personal_ids, m.message_id));
  const bool in_search =
      app.chat_search_open && std::any_of(app.chat_search.results.begin(), app.chat_search.results.end(),
                                          [&](const ChatMessage& r) { return r.id == m.message_id; });
  if (!in_pins && !in_search) return {};
  app.chat_search_open = false;
  app.chat_search_running = false;
  app.pins_open = false;
  if (!send_command(app, cmd::LoadMessageContext{*app.open_dialog_id, app.dialog_generation.current(),
                                                 app.own_user->id, m.message_id})) {
    app.error_line = "Не удалось открыть сообщение";
  }
  return {};
}

AppTask on_event(App& app, ev::MessageContextFailed e) {
  if (!scoped_dialog_guard(app, e.dialog_id, e.generation, e.session_user_id)) return {};
  app.error_line = "Не удалось открыть сообщение";
  return {};
}

AppTask on_event(App& app, ev::MessageContextLoaded e) {
  if (!scoped_dialog_guard(app, e.dialog_id, e.generation, e.session_user_id)) return {};
  remember_users(app, e.users);
  app.dialog_open.fresh_page_seen = true;
  // The context page replaces the list, but the records of sends still under way stay: their
  // results must find them (a failed send gives the typed text back from its record).
  std::erase_if(app.messages, [&](const ChatMessage& stored) {
    // Negative ids mark the records of sends. With -2, 10 and 40 stored and a page of 39, 40 and
    // 41, message 10 goes, -2 and 40 stay, and the merge brings in 39 and 41.
    if (stored.id < 0) return false;
    return std::none_of(e.messages.begin(), e.messages.end(),
                        [&](const ChatMessage& in) { return in.id == stored.id; });
  });
  // Merging into the records kept decides each edited flag as every other page does.
  merge_messages(app, std::move(e.messages));
  sort_messages_by_id(app.messages);
  // The new page may lie anywhere in the history, so what was known about the old list's beginning
  // no longer holds and loading older messages is allowed again.
  app.more_history = true;
  app.loading_older = false;
  request_image_previews(app);
  app.jump_target = JumpTarget{new_jump_widget_id(), e.target_id};
  return jump_scroll_task(e.target_id);
}

}  // namespace qov
