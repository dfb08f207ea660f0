/*
 * Builds the chat pane from the application state: a panel that replaces it, the empty pane, or
 * the open chat's header, top area, message list and composer. Rows are put together from
 * per-message parts and a context that the list derives once and reuses for its rows. Nothing is
 * stored between calls, and both header and rows cope with an open dialog that has no chat record.
 */
#include "views/app_views.hpp"

#include "app/dialog.hpp"
#include "views/chat_header.hpp"
#include "views/chat_texts.hpp"
#include "views/message_list.hpp"
#include "views/message_row.hpp"
#include "views/panel_views.hpp"
#include "views/presence_lines.hpp"
#include "views/receipt_text.hpp"

namespace qov::views {

namespace {

const Chat* open_chat(const App& app) {
  if (!app.open_dialog_id) return nullptr;
  return find_open_chat(app.chats, app.folder_chats, *app.open_dialog_id);
}

// The context points into `app` (failed_local_ids), so it must not outlive it.
MessageRowContext row_context(const App& app) {
  MessageRowContext ctx;
  if (app.own_user) ctx.own_user_id = app.own_user->id;
  const Chat* chat = open_chat(app);
  // Without a chat record the dialog is treated as one-to-one, as in the header's presence lines.
  ctx.hide_authors = chat == nullptr || chat->kind == "user";
  ctx.messages = app.messages;
  ctx.readers = app.readers;
  ctx.failed_local_ids = &app.failed_local_ids;
  if (app.jump_target) {
    ctx.jump_message_id = app.jump_target->message_id;
    ctx.jump_widget_id = app.jump_target->widget_id;
  }
  return ctx;
}

View row_of(const App& app, const MessageRowContext& ctx, const ChatMessage& m) {
  MessageRowParts<UiMessage> parts;
  for (const FileInfo& f : m.files) parts.attachments.push_back(attachment_block_view(app, f));
  parts.reactions = reaction_chips_view(m);
  parts.menu = reaction_menu_view(app, m);
  if (!app.expanded_messages.contains(m.id)) parts.show_full = msg::ShowFullMessage{m.id};
  // Until chat_info is there, posting counts as allowed. The failed-send row appears only on a
  // message that offers no actions.
  if (message_offers_actions(m, !app.chat_info || app.chat_info->can_post)) {
    parts.actions = message_action_row_view(app, m);
  } else if (is_failed_send(ctx, m)) {
    parts.actions = failed_send_row_view(m);
  }
  return message_row<UiMessage>(ctx, m, std::move(parts));
}

// Needs open_dialog_id to be set: it is dereferenced unchecked, and chat_pane_view returns earlier
// when it is empty.
View header_view(const App& app) {
  const Chat* chat = open_chat(app);
  const std::string& id = *app.open_dialog_id;
  ChatHeaderFacts f;
  f.title = chat_header_title(chat, id);
  f.subtitle = chat_header_subtitle(chat, read_receipt_text(app.messages, app.readers));
  if (chat == nullptr || chat->kind == "user") {
    std::optional<PresenceFacts> presence;
    if (app.dialog_presence) {
      presence = PresenceFacts{app.dialog_presence->user_id, app.dialog_presence->status,
                               app.dialog_presence->last_activity};
    }
    f.presence = dialog_presence_lines(chat, presence, id);
  }
  f.found = chat != nullptr;
  f.group = chat != nullptr && chat->kind != "user";
  f.muted = chat != nullptr && chat->muted;
  f.pinned = chat != nullptr && chat->pinned;
  f.online = app.online;
  f.pins_open = app.pins_open;
  // Both lists add up: 3 shared and 2 personal pins give 5.
  f.pins_count = app.pins.shared_ids.size() + app.pins.personal_ids.size();
  f.search_open = app.chat_search_open;
  std::optional<View> avatar;
  if (chat != nullptr) avatar = chat_avatar_view(app, *chat, 40);
  return chat_header<UiMessage>(
      f, std::move(avatar),
      {msg::OpenChatInfo{}, msg::TogglePins{}, msg::ToggleChatSearch{}, msg::RenameStart{}, msg::ToggleMute{},
       msg::TogglePinChat{}, msg::AskLeaveChat{}, msg::AskDeleteChat{}});
}

}  // namespace

View message_row_view(const App& app, const ChatMessage& message) {
  return row_of(app, row_context(app), message);
}

View message_list_view(const App& app) {
  const MessageRowContext ctx = row_context(app);
  return message_list<UiMessage>(app.messages, app.more_history, app.loading_older,
                                 dialog_messages_awaited(app), app.now_ms, msg::LoadOlderMessages{},
                                 [&app, ctx](const ChatMessage& m) { return row_of(app, ctx, m); });
}

View chat_pane_view(const App& app) {
  // The first match wins, so an open new-chat dialog hides a forward dialog, and either hides the
  // chat info panel.
  if (app.new_chat_open) return new_chat_dialog_view(app);
  if (app.forward.open()) return forward_dialog_view(app);
  if (app.chat_info_open) return chat_info_panel_view(app);
  if (!app.open_dialog_id) return chat_pane_empty<UiMessage>();
  return chat_pane_frame<UiMessage>(header_view(app), chat_top_area_view(app), message_list_view(app),
                                    composer_view(app));
}

}  // namespace qov::views
