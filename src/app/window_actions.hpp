#pragma once
// The messages that belong to no feature: the sidebar filter and its length, the sign-in and
// sign-out buttons, retry, the window's handle, scale, position and focus, the two status lines and
// opening links.
#include <cstdint>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

// A logical coordinate times the scale, rounded half away from zero, saturated; NaN gives 0.
std::int32_t to_physical(float logical, float scale);
// The pair of window queries the start and every opened window issue.
AppTask window_queries();

AppTask on_message(App& app, msg::ChatFilterChanged m);
AppTask on_message(App& app, msg::ShowMoreChats m);
AppTask on_message(App& app, msg::LoginPressed m);
AppTask on_message(App& app, msg::CopyLoginLink m);
AppTask on_message(App& app, msg::LogoutPressed m);
AppTask on_message(App& app, msg::RetrySync m);
AppTask on_message(App& app, msg::WindowOpened m);
AppTask on_message(App& app, msg::WindowHandle m);
AppTask on_message(App& app, msg::ScaleFactor m);
AppTask on_message(App& app, msg::WindowEvent m);
AppTask on_message(App& app, msg::DismissError m);
AppTask on_message(App& app, msg::DismissInfo m);
AppTask on_message(App& app, msg::OpenLink m);

}  // namespace qov
