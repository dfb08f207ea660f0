#include "app/message_actions.hpp"

#include "app/commands.hpp"

namespace qov {

AppTask on_message(App&, msg::AskDeleteMessage) {
  return {};
}
AppTask on_message(App&, msg::ConfirmPending) {
  return {};
}
AppTask on_message(App&, msg::CancelPending) {
  return {};
}
AppTask on_message(App&, msg::ToggleMessageMenu) {
  return {};
}
AppTask on_message(App&, msg::ToggleReaction) {
  return {};
}
AppTask on_message(App&, msg::ToggleReactionChip) {
  return {};
}
AppTask on_message(App&, msg::ToggleChatSearch) {
  return {};
}
AppTask on_message(App&, msg::CloseChatSearch) {
  return {};
}
AppTask on_message(App&, msg::ChatSearchChanged) {
  return {};
}
AppTask on_message(App&, msg::JumpToMessage) {
  return {};
}
AppTask on_message(App&, msg::TogglePins) {
  return {};
}
AppTask on_message(App&, msg::ClosePins) {
  return {};
}
AppTask on_message(App&, msg::PinMessage) {
  return {};
}

AppTask on_event(App&, ev::DeleteResult) {
  return {};
}
AppTask on_event(App&, ev::ReactionResult) {
  return {};
}
AppTask on_event(App&, ev::ChatSearchResult) {
  return {};
}
AppTask on_event(App&, ev::MessageContextFailed) {
  return {};
}
AppTask on_event(App&, ev::MessageContextLoaded) {
  return {};
}
AppTask on_event(App&, ev::PinsLoaded) {
  return {};
}
AppTask on_event(App&, ev::PinResult) {
  return {};
}

std::optional<DeleteRequest> delete_request_for(const App& app, const ChatMessage& message) {
  if (!app.session_stamp || app.lock_dialog_mode || app.pending_delete) return std::nullopt;
  if (!app.own_user || app.own_user->id != app.session_stamp->user_id) return std::nullopt;
  if (message.author_id != app.own_user->id || message.id <= 0) return std::nullopt;
  if (message.deleted || message.system) return std::nullopt;
  if (!app.open_dialog_id || *app.open_dialog_id != message.dialog_id) return std::nullopt;
  if (app.chat_info && app.chat_info->read_only) return std::nullopt;
  return DeleteRequest{message.dialog_id, app.session_stamp->uuid, app.session_stamp->user_id,
                       app.dialog_generation.current(), message.id};
}

bool is_delete_request_current(const App& app, const DeleteRequest& request) {
  for (const ChatMessage& m : app.messages) {
    if (m.id == request.message_id) return delete_request_for(app, m) == request;
  }
  return false;
}

void request_pins(App& app) {
  if (!app.open_dialog_id || !app.own_user) return;
  if (!send_command(app,
                    cmd::LoadPins{*app.open_dialog_id, app.dialog_generation.current(), app.own_user->id})) {
    app.pins.error = "Не удалось запросить закрепления";
  }
}

}  // namespace qov
