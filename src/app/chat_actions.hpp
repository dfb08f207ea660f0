#pragma once
// Actions on whole chats: the new-chat dialog, rename, mute, pin, leave, delete, unread marks,
// reading all, the notification switches and opening a dialog from a notification.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::NewChatOpen m);
AppTask on_message(App& app, msg::NewChatClose m);
AppTask on_message(App& app, msg::NewChatQueryChanged m);
AppTask on_message(App& app, msg::NewChatPickUser m);
AppTask on_message(App& app, msg::NewChatGroupMode m);
AppTask on_message(App& app, msg::NewChatTitleChanged m);
AppTask on_message(App& app, msg::NewChatToggleMember m);
AppTask on_message(App& app, msg::NewChatCreate m);
AppTask on_message(App& app, msg::RenameStart m);
AppTask on_message(App& app, msg::RenameChanged m);
AppTask on_message(App& app, msg::RenameSubmit m);
AppTask on_message(App& app, msg::RenameCancel m);
AppTask on_message(App& app, msg::ToggleMute m);
AppTask on_message(App& app, msg::TogglePinChat m);
AppTask on_message(App& app, msg::AskLeaveChat m);
AppTask on_message(App& app, msg::AskDeleteChat m);
AppTask on_message(App& app, msg::MarkUnread m);
AppTask on_message(App& app, msg::ReadAllPressed m);
AppTask on_message(App& app, msg::ToggleNotifications m);
AppTask on_message(App& app, msg::ToggleNotificationText m);
AppTask on_message(App& app, msg::ToggleNotificationSound m);

AppTask on_event(App& app, ev::ChatActionResult e);
AppTask on_event(App& app, ev::UsersFound e);
AppTask on_event(App& app, ev::MarkedUnread e);
AppTask on_event(App& app, ev::ReadAllProgress e);
AppTask on_event(App& app, ev::ReadAllFinished e);
AppTask on_event(App& app, ev::NotificationPrefsLoaded e);
AppTask on_event(App& app, ev::NotificationClicked e);

}  // namespace qov
