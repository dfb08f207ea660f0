#pragma once
// The chat information panel and the information it shows.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

inline constexpr const char* kChatInfoFailedText = "Не удалось получить информацию о чате";

// Closes the panel and forgets the shown information and members: an answer still on its way is
// dropped, and the next opening loads them anew.
void drop_chat_info(App& app);

// Brings the presence of the open personal dialog in line with its chat information.
void update_presence_from_info(App& app);

AppTask on_message(App& app, msg::OpenChatInfo m);
AppTask on_message(App& app, msg::CloseChatInfo m);

AppTask on_event(App& app, ev::ChatInfoLoaded e);

}  // namespace qov
