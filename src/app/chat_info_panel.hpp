#pragma once
// The chat information panel and the information it shows.
#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask on_message(App& app, msg::OpenChatInfo m);
AppTask on_message(App& app, msg::CloseChatInfo m);

AppTask on_event(App& app, ev::ChatInfoLoaded e);

}  // namespace qov
