#pragma once
// Actions on whole chats: the new-chat dialog, rename, mute, pin, leave, delete, unread marks,
// reading all, the notification switches and opening a dialog from a notification.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

// Refusals of the locked single-dialog mode.
inline constexpr const char* kLockCreateChatText = "Режим --lock-dialog: создание чатов недоступно";
// How the worker's answer to a CreateChat that failed begins.
inline constexpr std::string_view kCreateChatFailedPrefix = "Не удалось создать чат";
inline constexpr const char* kLockLeaveChatText = "Режим --lock-dialog: выход из чата недоступен";
inline constexpr const char* kLockDeleteChatText = "Режим --lock-dialog: удаление чата недоступно";
inline constexpr const char* kLockMarkUnreadText = "Режим --lock-dialog: пометка «непрочитано» недоступна";

// The first chat of the list with that dialog id.
const Chat* find_chat(const std::vector<Chat>& chats, const std::string& dialog_id);
// The first chat with that dialog id that is not muted.
const Chat* find_unmuted_chat(const std::vector<Chat>& chats, const std::string& dialog_id);

// Forgets everything tied to the open dialog when it disappears; late results of it are dropped
// because the generation moves on.
void close_dialog_state(App& app);
// As above, and no dialog is open any more: its list, readers, search and information are gone.
void close_open_dialog(App& app);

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
