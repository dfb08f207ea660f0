// The three notification switches and opening a dialog from a clicked tray balloon.
#include "app/chat_actions.hpp"
#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/forwarding.hpp"
#include "app/members.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

void save_setting(App& app, NotificationSetting setting, bool current) {
  if (!app.own_user || app.lock_dialog_mode) return;
  const bool sent = send_command(app, cmd::SaveNotificationPrefs{app.own_user->id, setting, !current});
  // Switching off shows at once; everything else waits for the worker's answer.
  if (sent && setting == NotificationSetting::Enabled && app.notify_enabled) app.notify_enabled = false;
}

bool click_acts(const App& app, const NotificationClick& click, bool was_consumed) {
  if (!app.own_user || was_consumed || app.lock_dialog_mode || !app.notify_enabled) return false;
  if (app.own_user->id < 1 || click.own_user_id != static_cast<std::uint64_t>(app.own_user->id)) return false;
  if (is_blank(click.dialog_id)) return false;
  if (app.env.clock->monotonic() >= click.deadline) return false;
  if (click.token.expired()) return false;
  return find_unmuted_chat(app.chats, click.dialog_id) != nullptr;
}

}  // namespace

AppTask on_message(App& app, msg::ToggleNotifications) {
  save_setting(app, NotificationSetting::Enabled, app.notify_enabled);
  return {};
}

AppTask on_message(App& app, msg::ToggleNotificationText) {
  if (app.notify_enabled) save_setting(app, NotificationSetting::ShowText, app.notify_show_text);
  return {};
}

AppTask on_message(App& app, msg::ToggleNotificationSound) {
  if (app.notify_enabled) save_setting(app, NotificationSetting::Sound, app.notify_sound);
  return {};
}

AppTask on_event(App& app, ev::NotificationPrefsLoaded e) {
  app.notify_enabled = e.prefs.enabled;
  app.notify_show_text = e.prefs.show_text;
  app.notify_sound = e.prefs.sound;
  if (e.notice) {
    app.error_line = "Уведомления: " + *e.notice;
    app.notify_error = std::move(e.notice);
  } else {
    app.notify_error.reset();
    if (app.error_line && app.error_line->starts_with("Уведомления:")) app.error_line.reset();
  }
  return {};
}

AppTask on_event(App& app, ev::NotificationClicked e) {
  const NotificationClick& click = e.click;
  // Marked first, whatever follows: each balloon is acted on once. A click without its flag
  // cannot be marked, so it is never acted on.
  if (!click.consumed) return {};
  const bool was_consumed = click.consumed->exchange(true);
  if (!click_acts(app, click, was_consumed)) return {};
  app.new_chat_open = false;
  app.new_chat_searching = false;
  app.chat_info_open = false;
  close_member_editor(app.member_editor);
  // A forward in flight is not dropped: the switch detaches it and its result is still shown.
  if (!app.forward.sending) close_forward_state(app.forward);
  return AppTask::batch({switch_dialog(app, click.dialog_id), AppTask::raise_window()});
}

}  // namespace qov
