/*
 * Connects the application state to the generic composer element. It copies the state into
 * ComposerFacts, gives each control its UiMessage, builds the optional panels above the editor and
 * hands all of it over in one call.
 */
#include "app/rules.hpp"
#include "app/start.hpp"
#include "views/app_views.hpp"
#include "views/composer.hpp"
#include "views/input_messages.hpp"
#include "views/panel_views.hpp"

namespace qov::views {

View composer_view(const App& app) {
  ComposerFacts f;
  f.chat_info_present = app.chat_info.has_value();
  if (app.chat_info) f.chat_can_post = app.chat_info->can_post;
  if (app.own_user) f.own_user_id = app.own_user->id;
  f.dialog_open = app.open_dialog_id.has_value();
  f.text = app.composer.text();
  f.editing = app.edit_target.has_value();
  f.recording_present = app.recording.has_value();
  f.attach_allowed = can_start_attachments(app);
  f.recording_allowed = can_start_recording(app);
  ComposerHandlers<UiMessage> h;
  h.on_action = composer_action;
  // The closure keeps a reference to the application state and reads it at each key press, so the
  // state must outlive the element tree.
  h.key_binding = [&app](const ui::KeyPress& k) { return composer_key_binding(app, k); };
  h.send = msg::SendPressed{};
  h.attach = msg::Attachments{att_action::Pick{}};
  h.record = msg::RecordStart{};
  ComposerPanels<UiMessage> panels;
  panels.attachment_queue = attachment_queue_view(app);
  panels.recorder = recorder_panel_view(app);
  panels.mention_popup = mention_popup_view(app);
  return composer<UiMessage>(app.composer, f, std::move(h), std::move(panels));
}

}  // namespace qov::views
