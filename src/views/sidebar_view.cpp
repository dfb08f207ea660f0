/*
 * Turns the application state into the input of the generic sidebar: it picks the chat source for
 * the selected folder, fills the facts, binds a message to each control and calls sidebar(). A
 * selected personal folder takes precedence over the "all" and server cases. The result still
 * refers to app through chat pointers, drafts and the avatar callback, so app must outlive it.
 */
#include <unordered_set>

#include "app/rules.hpp"
#include "views/app_views.hpp"
#include "views/folder_tabs.hpp"
#include "views/input_messages.hpp"
#include "views/panel_views.hpp"
#include "views/sidebar_parts.hpp"

namespace qov::views {

View chat_avatar_view(const App& app, const Chat& chat, float size) {
  ui::ImageHandle image;
  // Only looks the image up; when there is no entry, the default-constructed handle is passed on.
  if (auto it = app.avatar_images.find(chat.avatar); it != app.avatar_images.end()) image = it->second.image;
  return chat_avatar<UiMessage>(chat, image, size);
}

View folder_tabs_view(const App& app) {
  // A personal folder passes an empty code, because selected_folder may still hold a server
  // folder's code at that time.
  const std::string_view highlighted =
      selected_personal_folder(app) != nullptr ? std::string_view() : std::string_view(app.selected_folder);
  return folder_tabs<UiMessage>(app.folder_tabs, highlighted,
                                [](const std::string& code) -> UiMessage { return msg::SelectFolder{code}; });
}

View sidebar_view(const App& app) {
  SidebarFacts f;
  if (app.own_user) f.own_name = app.own_user->name;
  f.filter = app.chat_filter;
  f.lock_dialog_mode = app.lock_dialog_mode;
  // Declared outside the branch because f.folder points at it until sidebar() has returned.
  std::unordered_set<std::string> folder_ids;
  if (const PersonalFolder* folder = selected_personal_folder(app)) {
    f.mode = SidebarMode::Personal;
    folder_ids.insert(folder->dialog_ids.begin(), folder->dialog_ids.end());
    f.folder = &folder_ids;
    // A personal folder has no chat list of its own: it narrows app.chats by dialog id, unlike a
    // server folder, which uses folder_chats.
    f.source = app.chats;
  } else if (app.selected_folder == "all") {
    f.mode = SidebarMode::All;
    f.source = app.chats;
  } else {
    f.mode = SidebarMode::Server;
    f.source = app.folder_chats;
  }
  if (app.open_dialog_id) f.open_dialog = *app.open_dialog_id;
  f.visible = static_cast<std::size_t>(app.visible_chat_count);
  f.folder_loading = app.folder_loading;
  f.folder_has_more = app.folder_has_more;
  if (app.folder_page_error) f.folder_error = *app.folder_page_error;
  f.notify_enabled = app.notify_enabled;
  f.notify_show_text = app.notify_show_text;
  f.notify_sound = app.notify_sound;
  if (app.notify_error) f.notification_error = *app.notify_error;
  f.now_ms = app.now_ms;
  f.online = app.online;
  if (app.cache_problem) f.cache_problem = *app.cache_problem;
  if (app.no_cache_notice) f.no_cache_notice = *app.no_cache_notice;
  f.drafts = &app.unsent_texts;

  SidebarHandlers<UiMessage> h;
  h.logout = msg::LogoutPressed{};
  h.new_chat = msg::NewChatOpen{};
  h.retry = msg::RetrySync{};
  h.read_all = msg::ReadAllPressed{};
  h.show_more = msg::ShowMoreChats{};
  h.next_page = msg::NextFolderPage{};
  h.toggle_notifications = msg::ToggleNotifications{};
  h.toggle_text = msg::ToggleNotificationText{};
  h.toggle_sound = msg::ToggleNotificationSound{};
  h.filter_changed = chat_filter_changed;
  h.open_dialog = [](std::string id) -> UiMessage { return msg::OpenDialog{std::move(id)}; };
  // Holds app by reference and runs when a row is built, so it reads the avatar map as it is at
  // that moment.
  h.avatar = [&app](const Chat& c) -> ui::ImageHandle {
    auto it = app.avatar_images.find(c.avatar);
    return it == app.avatar_images.end() ? nullptr : it->second.image;
  };
  return sidebar<UiMessage>(f, std::move(h), folder_tabs_view(app), personal_folder_section_view(app));
}

}  // namespace qov::views
