/*
 * Turns session, sign-in, chat-list and connection events into changes of `App`; the handlers here
 * return an empty task. Both sign-in events go through `signed_in`, and both ways of ending a
 * session go through `clear_signed_in_state`, which builds on `reset_session_state`. That reset
 * leaves the own user and the lists in place, so callers that change or end the account clear
 * those themselves.
 */
#include "app/session.hpp"

#include <algorithm>

#include "app/attachments.hpp"
#include "app/avatars.hpp"
#include "app/chat_info_panel.hpp"
#include "app/composer.hpp"
#include "app/description.hpp"
#include "app/dialog.hpp"
#include "app/drafts.hpp"
#include "app/error_line.hpp"
#include "app/forwarding.hpp"
#include "app/members.hpp"
#include "app/voice_controls.hpp"
#include "util/parse_int.hpp"

namespace qov {

namespace {

// What the account showed, which a sign-out keeps on screen until the worker confirms it and
// which must never be seen by the next account. The folder tabs and their selection stay: they are
// replaced by the next folder list.
void clear_account_data(App& app) {
  app.chats.clear();
  app.messages.clear();
  app.readers.clear();
  app.open_dialog_id.reset();
  app.more_history = false;
  app.loading_older = false;
  app.chat_filter.clear();
  app.folder_chats.clear();
  app.folder_cursor.reset();
  app.folder_has_more = false;
  app.folder_page_error.reset();
  app.file_states.clear();
}

// What SignedOut and SessionExpired share.
void clear_signed_in_state(App& app) {
  reset_session_state(app);
  app.own_user.reset();
  clear_account_data(app);
  app.pending_local_ids.clear();
  app.failed_local_ids.clear();
  app.notify_enabled = false;
  app.notify_show_text = false;
  app.notify_error.reset();
  app.playback.reset();
  app.recording.reset();
  app.voice_sending = false;
}

// Null when the id is absent. The pointer leads into the vector, so it holds only until that
// vector changes.
const Chat* find_chat(const std::vector<Chat>& chats, const std::string& dialog_id) {
  auto it = std::find_if(chats.begin(), chats.end(), [&](const Chat& c) { return c.dialog_id == dialog_id; });
  return it == chats.end() ? nullptr : &*it;
}

// SignedIn passes a null `session_uuid`, SessionReady the worker session's UUID. Only the latter
// stamps the session, loads the drafts and restarts the folder state; both set the user, the login
// state and the notices.
AppTask signed_in(App& app, const User& user, const std::string* session_uuid,
                  const std::optional<std::string>& cache_notice) {
  const std::int64_t u = user.id;
  // With own user 5 and an incoming 7, both clears run before anything of 7 is stored. With 5 and
  // 5, or no own user yet, neither runs and the list on screen stays.
  if (app.own_user && app.own_user->id != u) {
    reset_session_state(app);
    clear_account_data(app);
  }
  if (session_uuid != nullptr) {
    // An account change has already reset the stamp above, so this branch serves the same account
    // coming back under a new worker session UUID.
    if (app.session_stamp && app.session_stamp->uuid != *session_uuid) {
      // The earlier worker session's work can never be answered now.
      app.pending_delete.reset();
      app.pending_confirmation.reset();
      drop_pending_messages(app);
      app.pending_local_ids.clear();
      app.failed_local_ids.clear();
      app.outgoing_sends.clear();
      app.reply_to.reset();
    }
    if (app.edit_target) cancel_edit(app);
    // From here on `OwnUserUpdated` is accepted, provided it carries this UUID.
    app.session_stamp = SessionStamp{*session_uuid, u};
    load_drafts(app);
    app.visible_chat_count = 200;
    app.personal_folders = PersonalFoldersState{};
    app.personal_folders.awaiting_initial_load = !app.lock_dialog_mode;
  }
  // Must follow the possible reset above, which sets the fast history's user to none.
  if (app.fast_history) app.fast_history->set_user(u);
  app.users[u] = user;
  app.own_user = user;
  app.login_state = login::Idle{};
  app.error_line.reset();
  // Beside the list, not in the error line: it holds while the session lasts, whatever is opened.
  app.no_cache_notice = cache_notice;
  return {};
}

}  // namespace

void update_dialog_presence(App& app) {
  if (!app.open_dialog_id) {
    app.dialog_presence.reset();
    return;
  }
  const Chat* chat = find_chat(app.chats, *app.open_dialog_id);
  if (chat == nullptr) chat = find_chat(app.folder_chats, *app.open_dialog_id);
  // A chat found in neither list tells nothing new, so the presence already shown is kept.
  if (chat == nullptr) return;
  if (chat->kind != "user") {
    app.dialog_presence.reset();
    return;
  }
  // A personal dialog's id is matched as a number with the presence's user: with "42" open, a
  // record for user 42 that has an activity or a status is taken, one for user 43 is not.
  const std::optional<std::int64_t> peer = parse_i64(*app.open_dialog_id);
  if (peer && chat->presence && chat->presence->user_id == *peer &&
      (chat->presence->last_activity || chat->presence->status != kPresenceNone)) {
    app.dialog_presence = chat->presence;
    return;
  }
  // A record that failed the test above clears what is shown; a chat without any record leaves it
  // as it was.
  if (chat->presence) app.dialog_presence.reset();
}

void reset_session_state(App& app) {
  app.pending_delete.reset();
  app.pending_confirmation.reset();
  app.awaiting_created_chat = false;
  app.visible_chat_count = 200;
  app.session_stamp.reset();
  app.pending_local_ids.clear();
  app.failed_local_ids.clear();
  app.outgoing_sends.clear();
  app.returned_sends.clear();
  app.unsent_texts.clear();
  app.composer = ui::EditorContent();
  app.edit_target.reset();
  app.reply_to.reset();
  app.personal_folders = PersonalFoldersState{};
  app.notify_enabled = false;
  app.notify_sound = false;
  // Work tagged with the earlier generation can be told apart from what is opened after the reset.
  app.dialog_generation.bump();
  close_forward_state(app.forward);
  app.forward.detached_keys.clear();  // the answers of the ended session are dropped
  clear_attachments(app.attachments);
  // The queue starts empty but keeps its counter, so numbering goes on instead of starting again:
  // a counter at 7 here is still 7 in the new queue.
  app.attachments = AttachmentQueue{{}, std::nullopt, {}, app.attachments.counter};
  app.pins = PinsState{};
  app.pins_open = false;
  app.jump_target.reset();
  app.dialog_open = DialogOpenState{};
  reset_member_editor(app.member_editor);
  reset_description_editor(app);
  app.mentions.clear();
  app.dialog_presence.reset();
  if (app.fast_history) app.fast_history->set_user(std::nullopt);
  stop_voice_media(app);
  // The panels and dialogs of the signed-in session: their answers are dropped from now on.
  drop_chat_info(app);
  app.new_chat_open = false;
  app.new_chat_group_mode = false;
  app.new_chat_searching = false;
  app.new_chat = NewChatState{};
  app.chat_search_open = false;
  app.chat_search_running = false;
  app.chat_search = ChatSearchState{};
  app.rename_text.reset();
  app.message_menu = MessageMenu{};
  app.read_all = ReadAllProgress{};
  app.read_all_candidates.clear();
}

AppTask on_event(App& app, ev::SignedOut e) {
  clear_signed_in_state(app);
  app.error_line.reset();
  app.info_line.reset();
  app.connection_text.clear();
  app.cache_problem.reset();
  app.no_cache_notice.reset();
  // A second notice wins: it leads to NeedsSetup and the ordinary notice is then not shown.
  if (e.second_notice) {
    app.login_state = login::NeedsSetup{std::move(*e.second_notice)};
  } else {
    app.login_state = login::Idle{std::move(e.notice)};
  }
  return {};
}

AppTask on_event(App& app, ev::LoginLinkReady e) {
  app.login_state = login::LinkReady{std::move(e.url)};
  app.error_line.reset();
  return {};
}

AppTask on_event(App& app, ev::SignedIn e) {
  return signed_in(app, e.user, nullptr, e.cache_notice);
}

AppTask on_event(App& app, ev::SessionReady e) {
  return signed_in(app, e.user, &e.session_uuid, e.cache_notice);
}

AppTask on_event(App& app, ev::OwnUserUpdated e) {
  // A late update from an earlier session or another account is dropped, and so is one that
  // arrives while no session is stamped.
  if (!app.session_stamp || app.session_stamp->uuid != e.session_uuid || !app.own_user ||
      app.own_user->id != e.user.id) {
    return {};
  }
  // The map gets its copy first, because the next line moves the record away.
  app.users[e.user.id] = e.user;
  app.own_user = std::move(e.user);
  return {};
}

AppTask on_event(App& app, ev::CacheWriteStatus e) {
  app.cache_problem = std::move(e.problem);
  return {};
}

AppTask on_event(App& app, ev::ChatsLoaded e) {
  app.chats = std::move(e.chats);
  sort_chats_for_list(app.chats);
  queue_avatars(app);
  // The new list may bring another presence record for the open dialog, so the shown one is
  // derived again.
  update_dialog_presence(app);
  return {};
}

AppTask on_event(App& app, ev::ConnectionStatus e) {
  app.online = e.online;
  app.connection_text = std::move(e.text);
  // Going offline leaves the error line alone; only coming online clears a connection error.
  if (e.online) clear_connection_error(app);
  return {};
}

AppTask on_event(App& app, ev::SessionExpired e) {
  // Unlike SignedOut, this leaves the error, info, connection and cache lines as they are.
  clear_signed_in_state(app);
  app.login_state = login::Idle{std::move(e.text)};
  return {};
}

}  // namespace qov
