#include "views/app_views.hpp"

#include "app/marker_slot.hpp"
#include "views/first_frame_record.hpp"
#include "views/login_card.hpp"
#include "views/main_screen.hpp"

namespace qov::views {

namespace {

// The start of the GUI keeps the marker path in the application's slot; the record takes it on the
// first view call, which comes after that start.
void record_first_frame() {
  static const bool linked = [] {
    if (auto path = marker_path()) first_frame_record().store_marker_path(*path);
    return true;
  }();
  (void)linked;
  first_frame_record().on_view();
}

}  // namespace

View app_view(const App& app) {
  record_first_frame();
  return app.own_user ? main_screen_view(app) : login_screen_view(app);
}

View main_screen_view(const App& app) {
  return main_screen<UiMessage>(sidebar_view(app), chat_pane_view(app));
}

View login_screen_view(const App& app) {
  std::optional<std::string> text;
  LoginCard card = LoginCard::Idle;
  if (const auto* idle = std::get_if<login::Idle>(&app.login_state)) {
    text = idle->text;
  } else if (std::holds_alternative<login::Running>(app.login_state)) {
    card = LoginCard::Running;
  } else if (std::holds_alternative<login::LinkReady>(app.login_state)) {
    card = LoginCard::LinkReady;  // the link itself is never shown
  } else if (const auto* setup = std::get_if<login::NeedsSetup>(&app.login_state)) {
    card = LoginCard::SettingsMissing;
    text = setup->text;
  }
  return login_screen<UiMessage>(card, text, msg::LoginPressed{}, msg::CopyLoginLink{});
}

}  // namespace qov::views
