/*
 * Opens and closes the chat information panel and takes in the worker's answer to its request.
 * Opening clears the member list and sends LoadChatInfo; the answer passes a check against the
 * current dialog view, then either replaces the stored information or goes through info_failed.
 * After a good answer the member editor, the presence and the mentions are brought up to date from
 * the new state, so it must be stored first.
 */
#include "app/chat_info_panel.hpp"

#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/members.hpp"
#include "app/mentions.hpp"
#include "app/voice_controls.hpp"
#include "util/parse_int.hpp"

namespace qov {

namespace {

// A failed load keeps the last good information, but management waits for the next good one.
void info_failed(App& app, std::string text) {
  app.chat_info_error = std::move(text);
  app.chat_info_requested = false;
  invalidate_member_editor(app.member_editor);
  app.mentions.clear();
}

// A recording is being made or is saved and not yet sent or discarded.
bool recording_in_hand(const App& app) {
  if (!app.recording) return false;
  return std::holds_alternative<RecordingProgress>(app.recording->kind) ||
         std::holds_alternative<RecordingSaved>(app.recording->kind);
}

}  // namespace

void update_presence_from_info(App& app) {
  const ChatInfo* info = app.chat_info ? &*app.chat_info : nullptr;
  if (info == nullptr || !app.open_dialog_id || app.open_dialog_id->empty() || info->kind != "user" ||
      *app.open_dialog_id != info->dialog_id) {
    app.dialog_presence.reset();
    return;
  }
  // A personal dialog's id is the other person's user id in decimal: "42" must match a presence
  // whose user_id is 42.
  const std::optional<std::int64_t> peer = parse_i64(*app.open_dialog_id);
  if (!peer) {
    app.dialog_presence.reset();
    return;
  }
  if (!info->presence || info->presence->user_id != *peer) return;
  // A status of none without a last activity tells nothing, so the presence already known is kept
  // rather than overwritten.
  if (info->presence->status == kPresenceNone && !info->presence->last_activity) return;
  app.dialog_presence = info->presence;
}

AppTask on_message(App& app, msg::OpenChatInfo) {
  app.chat_info_open = true;
  app.chat_info_requested = true;
  app.chat_info_error.reset();
  app.members.clear();
  app.members_cursor.reset();
  invalidate_member_editor(app.member_editor);
  if (app.open_dialog_id) send_command(app, cmd::LoadChatInfo{*app.open_dialog_id});
  return {};
}

void drop_chat_info(App& app) {
  app.chat_info_open = false;
  app.chat_info_requested = false;
  app.chat_info.reset();
  app.chat_info_error.reset();
  app.members.clear();
  app.members_cursor.reset();
}

AppTask on_message(App& app, msg::CloseChatInfo) {
  app.chat_info_open = false;
  close_member_editor(app.member_editor);
  return {};
}

AppTask on_event(App& app, ev::ChatInfoLoaded e) {
  if (!dialog_view_guard(app, e.dialog_id)) return {};
  if (e.error) {
    info_failed(app, std::move(*e.error));
    return {};
  }
  // An answer without an error can still be empty; a zero chat id or an empty dialog id counts as
  // a failure.
  if (e.info.chat_id == 0 || e.info.dialog_id.empty()) {
    info_failed(app, kChatInfoFailedText);
    return {};
  }
  // Taken before the moves below empty e.members. No members with a count of 5 still counts as
  // loaded; no members with a count of 0 does not. Three members with a cursor are loaded but not
  // complete.
  const bool loaded = !e.members.empty() || e.info.member_count != 0;
  const bool complete = !e.members_cursor.has_value();
  app.chat_info = std::move(e.info);
  if (loaded) {
    app.members = std::move(e.members);
    app.members_cursor = std::move(e.members_cursor);
  } else {
    app.members.clear();
    app.members_cursor.reset();
  }
  if (app.chat_info->read_only && recording_in_hand(app)) {
    discard_recording(app, std::string("Чат только для чтения: запись остановлена"));
  }
  app.chat_info_requested = false;
  app.chat_info_error.reset();
  refresh_member_editor(app, loaded, complete);
  update_presence_from_info(app);
  refresh_mentions(app);
  return {};
}

}  // namespace qov
