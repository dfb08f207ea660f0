#include "app/chat_actions.hpp"

namespace qov {

AppTask on_message(App&, msg::NewChatOpen) {
  return {};
}
AppTask on_message(App&, msg::NewChatClose) {
  return {};
}
AppTask on_message(App&, msg::NewChatQueryChanged) {
  return {};
}
AppTask on_message(App&, msg::NewChatPickUser) {
  return {};
}
AppTask on_message(App&, msg::NewChatGroupMode) {
  return {};
}
AppTask on_message(App&, msg::NewChatTitleChanged) {
  return {};
}
AppTask on_message(App&, msg::NewChatToggleMember) {
  return {};
}
AppTask on_message(App&, msg::NewChatCreate) {
  return {};
}
AppTask on_message(App&, msg::RenameStart) {
  return {};
}
AppTask on_message(App&, msg::RenameChanged) {
  return {};
}
AppTask on_message(App&, msg::RenameSubmit) {
  return {};
}
AppTask on_message(App&, msg::RenameCancel) {
  return {};
}
AppTask on_message(App&, msg::ToggleMute) {
  return {};
}
AppTask on_message(App&, msg::TogglePinChat) {
  return {};
}
AppTask on_message(App&, msg::AskLeaveChat) {
  return {};
}
AppTask on_message(App&, msg::AskDeleteChat) {
  return {};
}
AppTask on_message(App&, msg::MarkUnread) {
  return {};
}
AppTask on_message(App&, msg::ReadAllPressed) {
  return {};
}
AppTask on_message(App&, msg::ToggleNotifications) {
  return {};
}
AppTask on_message(App&, msg::ToggleNotificationText) {
  return {};
}
AppTask on_message(App&, msg::ToggleNotificationSound) {
  return {};
}

AppTask on_event(App&, ev::ChatActionResult) {
  return {};
}
AppTask on_event(App&, ev::UsersFound) {
  return {};
}
AppTask on_event(App&, ev::MarkedUnread) {
  return {};
}
AppTask on_event(App&, ev::ReadAllProgress) {
  return {};
}
AppTask on_event(App&, ev::ReadAllFinished) {
  return {};
}
AppTask on_event(App&, ev::NotificationPrefsLoaded) {
  return {};
}
AppTask on_event(App&, ev::NotificationClicked) {
  return {};
}

}  // namespace qov
