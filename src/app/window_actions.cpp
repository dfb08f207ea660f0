#include "app/window_actions.hpp"

#include <cmath>
#include <limits>

#include "app/attachments.hpp"
#include "app/commands.hpp"
#include "app/drafts.hpp"
#include "app/session.hpp"

namespace qov {

std::int32_t to_physical(float logical, float scale) {
  const double v = std::round(static_cast<double>(logical) * static_cast<double>(scale));
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

namespace {

// The window's place as the window reports it now: a move event queued before the start-up placement
// carries a place the window has left, and what is saved must be what the next start restores.
void save_window_place(App& app, const ui::WindowEvent& event) {
  if (!app.env.save_position) return;
  if (app.env.window_position && app.window_handle.value != 0) {
    if (auto at = app.env.window_position(app.window_handle)) return app.env.save_position(at->x, at->y);
  }
  if (event.kind == ui::WindowEvent::Kind::Moved)
    app.env.save_position(to_physical(event.x, app.scale_factor), to_physical(event.y, app.scale_factor));
}

}  // namespace

AppTask window_queries() {
  return AppTask::batch(
      {AppTask::window_handle([](ui::WindowHandle h) -> UiMessage { return msg::WindowHandle{h}; }),
       AppTask::scale_factor([](float s) -> UiMessage { return msg::ScaleFactor{s}; })});
}

AppTask on_message(App& app, msg::ChatFilterChanged m) {
  if (m.text == app.chat_filter) return {};
  app.chat_filter = std::move(m.text);
  app.visible_chat_count = 200;
  return {};
}

AppTask on_message(App& app, msg::ShowMoreChats) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  app.visible_chat_count = app.visible_chat_count > max - 200 ? max : app.visible_chat_count + 200;
  return {};
}

AppTask on_message(App& app, msg::LoginPressed) {
  if (std::holds_alternative<login::Running>(app.login_state) ||
      std::holds_alternative<login::LinkReady>(app.login_state)) {
    return {};
  }
  // Without settings the worker never started: "Подготовка входа…" would stay for good.
  if (std::holds_alternative<login::NeedsSetup>(app.login_state)) return {};
  LoginState before = std::move(app.login_state);
  app.login_state = login::Running{};
  // The worker has ended: the button stays usable instead of showing a sign-in that never comes.
  if (!send_command(app, cmd::Login{})) app.login_state = std::move(before);
  return {};
}

AppTask on_message(App& app, msg::CopyLoginLink) {
  if (const auto* link = std::get_if<login::LinkReady>(&app.login_state))
    return AppTask::write_clipboard(link->url);
  return {};
}

AppTask on_message(App& app, msg::LogoutPressed) {
  reset_session_state(app);
  send_command(app, cmd::Logout{});
  return {};
}

AppTask on_message(App& app, msg::RetrySync) {
  app.error_line.reset();
  send_command(app, cmd::ResyncAll{});
  return {};
}

AppTask on_message(App&, msg::WindowOpened) {
  return window_queries();
}

AppTask on_message(App& app, msg::WindowHandle m) {
  app.window_handle = m.handle;
  if (!app.env.placement || !app.env.apply_placement) return {};
  const std::optional<ScreenPoint> at = app.env.apply_placement(m.handle, *app.env.placement);
  if (at && app.env.save_position) app.env.save_position(at->x, at->y);
  return {};
}

AppTask on_message(App& app, msg::ScaleFactor m) {
  if (m.value > 0) app.scale_factor = m.value;
  return {};
}

AppTask on_message(App& app, msg::WindowEvent m) {
  using Kind = ui::WindowEvent::Kind;
  switch (m.event.kind) {
    case Kind::Moved:
      save_window_place(app, m.event);
      return {};
    case Kind::Closed:
      save_window_place(app, m.event);
      // The worker writes them before it stops.
      save_drafts(app);
      return {};
    case Kind::Rescaled:
      if (m.event.scale > 0) app.scale_factor = m.event.scale;
      return {};
    case Kind::Focused:
      app.window_focused = true;
      send_command(app, cmd::SetWindowActive{true});
      return {};
    case Kind::Unfocused:
      app.window_focused = false;
      // The key-up of an Enter released elsewhere never reaches us; a held flag would eat the next Enter.
      app.enter_held = false;
      send_command(app, cmd::SetWindowActive{false});
      return {};
    case Kind::FileDropped:
      return start_attachment_pick(app, m.event.path);
    default:
      return {};
  }
}

AppTask on_message(App& app, msg::DismissError) {
  app.error_line.reset();
  return {};
}

AppTask on_message(App& app, msg::DismissInfo) {
  app.info_line.reset();
  return {};
}

AppTask on_message(App& app, msg::OpenLink m) {
  if (!m.url.starts_with("http://") && !m.url.starts_with("https://")) return {};
  if (!app.env.open_link) return {};
  return AppTask::background(
      [open = app.env.open_link, url = std::move(m.url)]() -> std::optional<UiMessage> {
        open(url);
        return std::nullopt;
      });
}

}  // namespace qov
