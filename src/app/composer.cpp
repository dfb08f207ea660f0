#include "app/composer.hpp"

#include <algorithm>

#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/drafts.hpp"
#include "app/mentions.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

std::int64_t now(const App& app) {
  return app.env.clock->now_unix_ms();
}

ChatMessage* find_message(App& app, std::int64_t id) {
  auto it = std::find_if(app.messages.begin(), app.messages.end(),
                         [&](const ChatMessage& m) { return m.id == id; });
  return it == app.messages.end() ? nullptr : &*it;
}

bool stamp_matches(const App& app, const std::string& uuid, std::int64_t user_id) {
  return app.session_stamp && app.session_stamp->uuid == uuid && app.session_stamp->user_id == user_id;
}

bool read_only(const App& app) {
  return app.chat_info && app.chat_info->read_only;
}

// A pending record settles into the id the portal gave it. When a record with that id is already in
// the list (its copy came in without the UUID), the pending record goes: two records with one id
// would break every lookup by id, and the merged copy is the portal's own.
void settle_pending(App& app, std::int64_t local_id, std::int64_t message_id) {
  app.pending_local_ids.erase(local_id);
  app.failed_local_ids.erase(local_id);
  app.outgoing_sends.erase(local_id);
  if (find_message(app, message_id) != nullptr) {
    std::erase_if(app.messages, [&](const ChatMessage& m) { return m.id == -local_id; });
    return;
  }
  if (ChatMessage* record = find_message(app, -local_id)) record->id = message_id;
}

std::string send_failure_text(const std::string& error) {
  return std::string(kSendFailurePrefix) + error;
}

// The composer holds nothing the user typed, so a returned text overwrites nothing.
bool composer_untouched(const App& app) {
  return !app.edit_target && !app.reply_to && app.composer.text().empty();
}

// A failed send of a dialog that is not open: its text goes to the dialog's unsent text (after what is
// already kept there), and the failure is shown when the user comes back.
void return_to_unsent_text(App& app, const OutgoingSend& send, const std::string& error) {
  std::string& unsent = app.unsent_texts[send.dialog_id];
  unsent = unsent.empty() ? send.text : unsent + "\n" + send.text;
  app.returned_sends[send.dialog_id] = ReturnedSend{send.text, send.reply_to, send.uuid, error, false};
}

// A failed send of the open dialog: into an untouched composer (true), else kept in the list as failed
// with a retry, so text typed since is not overwritten and the failed one is not lost either.
bool return_to_open_dialog(App& app, std::int64_t local_id, const OutgoingSend& send,
                           const std::string& error) {
  app.pending_local_ids.erase(local_id);
  if (composer_untouched(app)) {
    std::erase_if(app.messages, [&](const ChatMessage& m) { return m.id == -local_id; });
    app.failed_local_ids.erase(local_id);
    app.composer = ui::EditorContent(send.text);
    app.reply_to = send.reply_to;
    app.mentions.clear();
    app.returned_sends[send.dialog_id] = ReturnedSend{send.text, send.reply_to, send.uuid, error, true};
    return true;
  }
  if (find_message(app, -local_id) == nullptr && app.own_user) {
    // The record went with an earlier switch away from this dialog.
    merge_messages(app, {build_pending_message(local_id, send.dialog_id, 0, *app.own_user, send.text,
                                               send.reply_to, send.uuid, now(app))});
  }
  app.failed_local_ids.insert(local_id);
  return false;
}

std::int64_t fresh_local_id(App& app) {
  std::int64_t local_id = now(app) & 2147483647;
  if (local_id == 0) local_id = 1;
  // A record that settled without an id still holds its negative id; skip it as well.
  while (app.pending_local_ids.contains(local_id) || app.outgoing_sends.contains(local_id) ||
         find_message(app, -local_id) != nullptr) {
    ++local_id;
  }
  return local_id;
}

}  // namespace

void keep_failed_sends(App& app) {
  for (std::int64_t local_id : app.failed_local_ids) {
    auto it = app.outgoing_sends.find(local_id);
    if (it == app.outgoing_sends.end()) continue;
    const bool alone = !app.unsent_texts.contains(it->second.dialog_id);
    return_to_unsent_text(app, it->second, "");
    // Behind other kept text the UUID would never be reused; the failure was shown already.
    if (!alone)
      app.returned_sends.erase(it->second.dialog_id);
    else
      app.returned_sends[it->second.dialog_id].error_shown = true;
    app.outgoing_sends.erase(it);
  }
  app.failed_local_ids.clear();
}

void show_returned_failure(App& app) {
  if (!app.open_dialog_id) return;
  auto it = app.returned_sends.find(*app.open_dialog_id);
  if (it == app.returned_sends.end() || it->second.error_shown) return;
  it->second.error_shown = true;
  app.error_line = send_failure_text(it->second.error);
}

ChatMessage build_pending_message(std::int64_t local_id, const std::string& dialog_id, std::int64_t chat_id,
                                  const User& own, const std::string& text,
                                  std::optional<std::int64_t> reply_to, const std::string& uuid,
                                  std::int64_t now_ms) {
  ChatMessage m;
  m.id = -local_id;
  m.chat_id = chat_id;
  m.dialog_id = dialog_id;
  m.author_id = own.id;
  m.author_name = own.name;
  m.date = now_ms;
  m.text = text;
  m.uuid = uuid;
  m.reply_to = reply_to;
  return m;
}

void save_composer_text(App& app) {
  if (app.edit_target || !app.open_dialog_id) return;
  const std::string& text = app.composer.text();
  if (text.empty()) {
    app.unsent_texts.erase(*app.open_dialog_id);
  } else {
    app.unsent_texts[*app.open_dialog_id] = text;
  }
}

void cancel_edit(App& app) {
  app.edit_target.reset();
  app.mentions.clear();
  if (app.open_dialog_id) {
    auto it = app.unsent_texts.find(*app.open_dialog_id);
    if (it != app.unsent_texts.end()) {
      app.composer = ui::EditorContent(it->second);
      app.unsent_texts.erase(it);
      return;
    }
  }
  app.composer = ui::EditorContent();
}

void send_typing_notice(App& app) {
  if (read_only(app) || !app.open_dialog_id) return;
  const std::int64_t t = now(app);
  if (t - app.last_typing_ms <= 5000) return;
  if (is_blank(app.composer.text())) return;
  app.last_typing_ms = t;
  send_command(app, cmd::SendTyping{*app.open_dialog_id});
}

AppTask send_composer(App& app) {
  if (app.forward.open()) return {};
  app.mentions.clear();
  if (read_only(app)) return {};
  const std::string text = app.composer.text();
  if (!app.open_dialog_id) return {};
  const std::string dialog_id = *app.open_dialog_id;

  if (app.edit_target) {
    if (!app.session_stamp || is_blank(text)) return {};
    const std::int64_t id = *app.edit_target;
    if (ChatMessage* record = find_message(app, id)) {
      record->text = text;
      record->edited = true;
    }
    cancel_edit(app);
    app.reply_to.reset();
    app.dialog_open.fresh_page_seen = true;
    send_command(app,
                 cmd::EditMessage{dialog_id, text, app.session_stamp->uuid, app.session_stamp->user_id, id});
    return focus_composer();
  }

  if (is_blank(text) || !app.own_user || !app.session_stamp ||
      app.session_stamp->user_id != app.own_user->id) {
    return {};
  }
  std::int64_t chat_id = 0;
  for (const Chat& c : app.chats) {
    if (c.dialog_id == dialog_id) {
      chat_id = c.chat_id;
      break;
    }
  }
  const std::int64_t t = now(app);
  const std::int64_t local_id = fresh_local_id(app);
  // The text given back after a failure, sent again unchanged, keeps its first UUID.
  std::string uuid;
  if (auto returned = app.returned_sends.find(dialog_id);
      returned != app.returned_sends.end() && returned->second.text == text) {
    uuid = returned->second.uuid;
  } else {
    uuid = app.env.new_uuid();
  }
  app.returned_sends.erase(dialog_id);
  const std::optional<std::int64_t> reply_to = app.reply_to;

  merge_messages(
      app, {build_pending_message(local_id, dialog_id, chat_id, *app.own_user, text, reply_to, uuid, t)});
  app.pending_local_ids.insert(local_id);
  app.outgoing_sends[local_id] = OutgoingSend{dialog_id, text, reply_to, uuid};
  app.dialog_open.fresh_page_seen = true;
  app.reply_to.reset();
  app.composer = ui::EditorContent();
  app.unsent_texts.erase(dialog_id);
  app.error_line.reset();
  send_command(app, cmd::SendMessage{reply_to, dialog_id, text, uuid, app.session_stamp->uuid,
                                     app.session_stamp->user_id, local_id});
  save_drafts(app);
  return snap_messages_to_bottom();
}

void settle_echoed_messages(App& app, const std::vector<ChatMessage>& incoming) {
  for (const ChatMessage& in : incoming) {
    if (!in.uuid) continue;
    // The portal has it: a send whose answer is still out, or was lost, is settled, and a text given
    // back after such a failure leaves the composer unless the user has changed it since.
    std::erase_if(app.outgoing_sends, [&](const auto& entry) { return entry.second.uuid == *in.uuid; });
    if (app.open_dialog_id) {
      auto returned = app.returned_sends.find(*app.open_dialog_id);
      if (returned != app.returned_sends.end() && returned->second.uuid == *in.uuid) {
        if (!app.edit_target && app.composer.text() == returned->second.text) {
          app.composer = ui::EditorContent();
          if (app.reply_to == returned->second.reply_to) app.reply_to.reset();
          app.mentions.clear();
        }
        if (is_send_failure_line(app.error_line)) app.error_line.reset();
        app.returned_sends.erase(returned);
      }
    }
    auto it = std::find_if(app.messages.begin(), app.messages.end(),
                           [&](const ChatMessage& m) { return m.id < 0 && m.uuid == in.uuid; });
    if (it == app.messages.end()) continue;
    settle_pending(app, -it->id, in.id);
  }
}

AppTask on_message(App& app, msg::ComposerAction m) {
  app.composer.perform(m.action);
  refresh_mentions(app);
  send_typing_notice(app);
  if (m.action.edit) save_typed_draft(app);
  return {};
}

AppTask on_message(App& app, msg::SendPressed) {
  return send_composer(app);
}

AppTask on_message(App& app, msg::EnterPressed) {
  if (app.enter_held) return {};
  app.enter_held = true;
  if (app.mentions.selected < app.mentions.suggestions.size()) {
    return on_message(app, msg::MentionPick{app.mentions.suggestions[app.mentions.selected].user_id});
  }
  return send_composer(app);
}

AppTask on_message(App& app, msg::EnterReleased) {
  app.enter_held = false;
  return {};
}

AppTask on_message(App& app, msg::StartReply m) {
  if (app.edit_target) cancel_edit(app);
  app.reply_to = m.message_id;
  app.message_menu.open = false;
  return focus_composer();
}

AppTask on_message(App& app, msg::CancelReply) {
  app.reply_to.reset();
  return {};
}

AppTask on_message(App& app, msg::StartEdit m) {
  if (!stamp_matches(app, m.session_uuid, m.user_id) || !app.own_user) return {};
  const ChatMessage* record = find_message(app, m.message_id);
  if (record == nullptr || record->author_id != app.own_user->id || record->system || record->deleted ||
      record->id <= 0) {
    return {};
  }
  const std::string text = record->text;
  save_composer_text(app);
  app.edit_target = m.message_id;
  app.reply_to.reset();
  app.composer = ui::EditorContent(text);
  app.mentions.clear();
  app.message_menu.open = false;
  app.pending_confirmation.reset();
  return focus_composer();
}

AppTask on_message(App& app, msg::CancelEdit) {
  if (!app.edit_target) return {};
  cancel_edit(app);
  return focus_composer();
}

AppTask on_message(App& app, msg::RetrySend m) {
  auto it = app.outgoing_sends.find(m.local_id);
  if (!app.failed_local_ids.contains(m.local_id) || it == app.outgoing_sends.end() || !app.session_stamp ||
      !app.open_dialog_id || *app.open_dialog_id != it->second.dialog_id) {
    return {};
  }
  app.failed_local_ids.erase(m.local_id);
  app.pending_local_ids.insert(m.local_id);
  if (is_send_failure_line(app.error_line)) app.error_line.reset();
  const OutgoingSend& send = it->second;
  if (!send_command(app, cmd::SendMessage{send.reply_to, send.dialog_id, send.text, send.uuid,
                                          app.session_stamp->uuid, app.session_stamp->user_id, m.local_id})) {
    // No worker takes it: it fails at once, as the worker's answer would.
    return on_event(
        app, ev::SendResult{std::nullopt, send.uuid, send.dialog_id, std::string("Отправка недоступна"),
                            app.session_stamp->uuid, app.session_stamp->user_id, m.local_id});
  }
  return {};
}

AppTask on_event(App& app, ev::SendResult e) {
  if (!stamp_matches(app, e.session_uuid, e.session_user_id)) return {};
  auto it = app.outgoing_sends.find(e.local_id);
  // Already settled by its UUID in a merged page, or of an earlier session.
  if (it == app.outgoing_sends.end() || it->second.uuid != e.uuid) return {};
  const bool open = app.open_dialog_id && *app.open_dialog_id == e.dialog_id;

  if (e.error) {
    const OutgoingSend send = std::move(it->second);
    app.outgoing_sends.erase(it);
    if (open) {
      // Kept for a retry from the list: the send stays known under its local id.
      const bool in_composer = return_to_open_dialog(app, e.local_id, send, *e.error);
      if (app.failed_local_ids.contains(e.local_id)) app.outgoing_sends[e.local_id] = send;
      app.error_line = send_failure_text(*e.error);
      save_drafts(app);
      if (in_composer) return focus_composer();
    } else {
      return_to_unsent_text(app, send, *e.error);
      save_drafts(app);
    }
    return {};
  }
  app.outgoing_sends.erase(it);
  if (!open || !app.pending_local_ids.contains(e.local_id)) return {};
  ChatMessage* record = find_message(app, -e.local_id);
  if (record == nullptr || record->uuid != e.uuid) return {};
  if (e.message_id) {
    settle_pending(app, e.local_id, *e.message_id);
    sort_messages_by_id(app.messages);
    return {};
  }
  // Without an id the record waits for its UUID in a merged page.
  app.pending_local_ids.erase(e.local_id);
  return {};
}

AppTask on_event(App& app, ev::EditResult e) {
  if (!stamp_matches(app, e.session_uuid, e.session_user_id)) return {};
  if (!app.open_dialog_id || *app.open_dialog_id != e.dialog_id) return {};
  if (e.error) {
    app.error_line = "Не удалось изменить сообщение " + std::to_string(e.message_id) + ": " + *e.error;
  } else {
    app.info_line.reset();
  }
  return {};
}

}  // namespace qov
