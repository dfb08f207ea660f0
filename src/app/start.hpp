#pragma once
// The start of the GUI application: `App` built once from `AppInit` with its first commands and
// tasks, the subscriptions that feed the update step, the two keyboard mappings, and `run_app`.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/ui_message.hpp"
#include "ui/element.hpp"
#include "ui/events.hpp"
#include "ui/window.hpp"

namespace qov {

struct AppStart {
  App app;
  AppTask tasks;  // the boot's one batch
};

// Builds the state and sends the first commands; never touches the window itself.
AppStart start_app(AppInit init);

ui::Subscriptions<UiMessage> app_subscription();
std::optional<UiMessage> global_key_listener(const ui::KeyEvent& event);
ui::Binding<UiMessage> composer_key_binding(const App& app, const ui::KeyPress& key);

using AppView = std::function<ui::Element<UiMessage>(const App&)>;

// Runs the application on the main thread until its window closes. `view` is the screens' view;
// `on_first_frame` runs once after the first frame was shown.
std::expected<void, std::string> run_app(const ui::WindowSettings& settings, AppInit init, AppView view,
                                         std::function<void()> on_first_frame = {});

}  // namespace qov
