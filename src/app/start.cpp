/*
 * Builds the application state from `AppInit` and hands it to the GUI runtime. `run_app` keeps
 * that state in one shared object held by both the view and the update callback, while keys,
 * window events and background results reach `app_update` as `UiMessage` values. The receiver for
 * background results must be parked before `run_app`, because building the subscriptions takes it
 * from its slot.
 */
#include "app/start.hpp"

#include "app/app_update.hpp"
#include "app/attachments.hpp"
#include "app/avatars.hpp"
#include "app/commands.hpp"
#include "app/dialog.hpp"
#include "app/marker_slot.hpp"
#include "app/session.hpp"
#include "app/ui_event_channel.hpp"
#include "app/window_actions.hpp"
#include "ui/runtime.hpp"

namespace qov {

AppStart start_app(AppInit init) {
  AppStart s;
  App& app = s.app;
  app.env = std::move(init.env);
  app.lock_dialog_mode = app.env.lock_dialog_mode;

  for (User& u : init.users) app.users[u.id] = std::move(u);
  // A record from `init.users` wins over the own user's copy with the same id; the fallback user
  // is not entered in the map.
  if (init.own_user && !app.users.contains(init.own_user->id)) app.users[init.own_user->id] = *init.own_user;
  app.own_user = init.own_user ? std::move(init.own_user) : std::move(init.fallback_own_user);
  // Done while `init` still holds the link, which is moved into `app` below.
  if (init.fast_history) {
    init.fast_history->set_user(app.own_user ? std::optional<std::int64_t>(app.own_user->id) : std::nullopt);
  }

  app.commands = std::move(init.commands);
  app.avatar_requests = std::move(init.avatar_requests);
  app.fast_history = std::move(init.fast_history);
  app.media_controls = std::move(init.media_controls);
  app.dialog_generation = init.dialog_generation;
  app.data_dir = std::move(init.data_dir);
  app.chats = std::move(init.chats);
  app.messages = std::move(init.messages);
  app.readers = std::move(init.readers);
  app.open_dialog_id = std::move(init.open_dialog_id);
  app.no_cache_notice = std::move(init.no_cache_notice);

  if (init.settings_error) {
    app.login_state = login::NeedsSetup{std::move(*init.settings_error)};
  } else {
    app.login_state = login::Idle{std::move(init.startup_note)};
  }
  if (init.marker_path) set_marker_path_once(std::move(*init.marker_path));
  if (app.open_dialog_id) {
    // Relies on the generation copied above, so that the dialog open from the start belongs to the
    // current one.
    app.dialog_open =
        DialogOpenState{std::nullopt, *app.open_dialog_id, app.dialog_generation.current(), false, false};
  }
  app.now_ms = app.env.clock->now_unix_ms();

  // The cache gives its list in the cache's order and its messages ascending; keep what the rest
  // of the update step relies on either way.
  sort_chats_for_list(app.chats);
  sort_messages_by_id(app.messages);
  // Older history is assumed from 50 messages on; 49 leave the flag off.
  app.more_history = app.messages.size() >= 50;
  // From here on the steps make requests and send commands, so the links must already have been
  // moved into `app`.
  queue_avatars(app);
  request_image_previews(app);
  if (app.own_user) send_command(app, cmd::RefreshFolders{});
  if (app.env.open_info && app.open_dialog_id) {
    app.chat_info_open = true;
    app.chat_info_requested = true;
    send_command(app, cmd::LoadChatInfo{*app.open_dialog_id});
  }

  // Scrolling needs messages and focus needs an open dialog, but the window queries are always
  // part of the boot batch.
  if (app.open_dialog_id && !app.messages.empty()) s.tasks.append(snap_messages_to_bottom());
  if (app.open_dialog_id) s.tasks.append(focus_composer());
  s.tasks.append(window_queries());
  return s;
}

std::optional<UiMessage> global_key_listener(const ui::KeyEvent& event) {
  // Holding Escape down gives one message, since repeats are left out. The release of Enter below
  // counts with any modifiers.
  if (event.key == ui::Key::Escape && event.kind == ui::KeyEvent::Kind::Pressed && !event.modifiers.any() &&
      !event.repeat) {
    return msg::EscapePressed{};
  }
  if (event.key == ui::Key::Enter && event.kind == ui::KeyEvent::Kind::Released) return msg::EnterReleased{};
  return std::nullopt;
}

ui::Binding<UiMessage> composer_key_binding(const App& app, const ui::KeyPress& key) {
  using B = ui::Binding<UiMessage>;
  if (!key.focused) return B::ignore();
  // Enter is decided before the mention list, so it gives EnterPressed even while suggestions are
  // open; Shift+Enter keeps the editor's own behaviour. Arrows with a modifier also stay with the
  // editor.
  if (key.key == ui::Key::Enter)
    return key.modifiers.shift ? B::default_binding() : B::custom(msg::EnterPressed{});
  if (!app.mentions.suggestions.empty() && !key.modifiers.any()) {
    if (key.key == ui::Key::ArrowDown) return B::custom(msg::MentionNext{});
    if (key.key == ui::Key::ArrowUp) return B::custom(msg::MentionPrev{});
  }
  return B::default_binding();
}

ui::Subscriptions<UiMessage> app_subscription() {
  ui::Subscriptions<UiMessage> subs;
  subs.stream = take_ui_event_receiver();
  subs.keyboard = global_key_listener;
  subs.window_opened = [](ui::WindowId id) -> std::optional<UiMessage> { return msg::WindowOpened{id}; };
  subs.window_events = [](ui::WindowId id, const ui::WindowEvent& e) -> std::optional<UiMessage> {
    return msg::WindowEvent{id, e};
  };
  return subs;
}

std::expected<void, std::string> run_app(const ui::WindowSettings& settings, AppInit init, AppView view,
                                         std::function<void()> on_first_frame) {
  // `init` is moved in whole, so it is used once by construction.
  auto state = std::make_shared<AppStart>(start_app(std::move(init)));
  ui::Program<UiMessage> program;
  program.view = [state, view = std::move(view)] { return view(state->app); };
  program.update = [state](UiMessage m) { return app_update(state->app, std::move(m)); };
  program.subscriptions = app_subscription();
  // Only the tasks are moved out; `state->app` stays in place for the two callbacks above.
  program.boot = std::move(state->tasks);
  program.on_first_frame = std::move(on_first_frame);
  return ui::run(settings, std::move(program));
}

}  // namespace qov
