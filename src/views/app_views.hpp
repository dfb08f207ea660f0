#pragma once
// The screens as pure functions of the application state: each reads `App` and returns an element tree
// whose controls emit UiMessage values. `app_view` is the window's whole content.
#include "app/app.hpp"
#include "app/ui_message.hpp"
#include "ui/element.hpp"

namespace qov::views {

using View = ui::Element<UiMessage>;

// Also writes the first-frame record once per process when a marker path was given.
View app_view(const App& app);
View main_screen_view(const App& app);
View login_screen_view(const App& app);

View sidebar_view(const App& app);
View folder_tabs_view(const App& app);
View chat_avatar_view(const App& app, const Chat& chat, float size);

View chat_pane_view(const App& app);
View message_list_view(const App& app);
View message_row_view(const App& app, const ChatMessage& message);
View composer_view(const App& app);

}  // namespace qov::views
