// qov-zura: start-up in a fixed order, the two one-shot modes, the GUI on the first thread, then the
// ordered shutdown. Failures of the settings, the session or the cache never stop the start; their texts
// travel to the GUI.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/links.hpp"
#include "app/seams.hpp"
#include "app/ui_event_channel.hpp"
#include "auth/browser_opener.hpp"
#include "auth/oauth_endpoint.hpp"
#include "auth/token_store.hpp"
#include "avatars/avatar_loader.hpp"
#include "config/data_dir.hpp"
#include "config/monitors.hpp"
#include "config/oauth_config.hpp"
#include "config/options.hpp"
#include "config/window_placement.hpp"
#include "history/fast_history.hpp"
#include "media/media_controls.hpp"
#include "startup/cache_probe.hpp"
#include "startup/display_window.hpp"
#include "startup/instance_lock.hpp"
#include "startup/run_ui.hpp"
#include "startup/start_options.hpp"
#include "startup/startup_session.hpp"
#include "startup/worker_wait.hpp"
#include "transport/http_agent.hpp"
#include "ui/fonts.hpp"
#include "util/channel.hpp"
#include "util/dialog_generation.hpp"
#include "util/env.hpp"
#include "util/log.hpp"
#include "util/url.hpp"
#include "util/uuid.hpp"
#include "views/first_frame_record.hpp"
#include "worker/event_sink.hpp"
#include "worker/system_threads.hpp"
#include "worker/worker_command.hpp"
#include "worker/worker_state.hpp"
#include "worker/worker_thread.hpp"

namespace {

using namespace qov;

// The end-to-end test variant is built with a fixed trust anchor and the portal's own token endpoint;
// the shipped client carries neither.
HttpAgentOptions agent_options() {
#ifdef QOV_TEST_CA_FILE
  return HttpAgentOptions{std::filesystem::path(QOV_TEST_CA_FILE)};
#else
  return {};
#endif
}

std::string token_endpoint([[maybe_unused]] const OAuthConfig& config) {
#ifdef QOV_TEST_TOKEN_ENDPOINT_ON_PORTAL
  return config.portal + "/oauth/token/";
#else
  return std::string(oauth_token_endpoint);
#endif
}

// The worker's events reach the GUI as UI messages; the GUI loop is woken for each.
class UiEventSink final : public WorkerEventSink {
 public:
  explicit UiEventSink(UiEventSender sender) : sender_(std::move(sender)) {}
  void post(WorkerEvent event) override { post_worker_event(sender_, std::move(event)); }

 private:
  UiEventSender sender_;
};

int list_monitors_and_exit() {
  auto backend = make_system_display_backend();
  const std::string text = format_monitor_list(list_monitors(*backend));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// Ends the process without waiting for the threads that are never joined (qov-history and a worker
// that did not stop): no static clean-up runs under their feet.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// Links of messages go to the browser only as http(s) URLs; the opener gets an argument vector.
void open_link(const std::string& url) {
  const auto parsed = Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return;
  auto opener = system_url_opener();
  if (!opener->shell_open_url(url)) opener->open_url_fallback(url);
}

AppEnv app_env(const StartOptions& options, const DataDir& data_dir,
               std::optional<WindowPlacement> placement) {
  AppEnv env;
  env.lock_dialog_mode = options.lock_dialog;
  env.open_info = options.open_info;
  env.open_link = open_link;
  env.placement = std::move(placement);
  env.apply_placement = [](ui::WindowHandle handle, const WindowPlacement& p) -> std::optional<ScreenPoint> {
    NativeWindow window = display_window_of(handle);
    if (window == nullptr) return std::nullopt;
    auto backend = make_system_display_backend();
    return apply_window_placement(*backend, window, p);
  };
  env.save_position = [data_dir](std::int32_t x, std::int32_t y) {
    (void)save_window_position(data_dir, x, y);
  };
  env.window_position = [](ui::WindowHandle handle) -> std::optional<ScreenPoint> {
    NativeWindow window = display_window_of(handle);
    if (window == nullptr) return std::nullopt;
    return make_system_display_backend()->client_origin(window);
  };
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  first_frame_record().store_process_start(std::chrono::steady_clock::now());
  // Before any thread: libcurl's global set-up is not thread-safe.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  log::init_from_env(system_env());

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const StartOptions options = read_start_options(args, system_env());
  if (options.list_monitors) end_process(list_monitors_and_exit());

  const DataDir data_dir = resolve_data_dir();
  if (options.check_cache) {
    end_process(run_cache_probe(
        data_dir, [] { return load_oauth_config(); }, system_uuid_source()));
  }

  // Before the settings, the session or the cache are read: a second client on this directory stops here.
  const std::expected<InstanceLock, int> instance_lock = hold_data_dir(data_dir);
  if (!instance_lock) end_process(instance_lock.error());

  ui::start_font_baking();

  // The token store and the cache snapshot are read while SDL connects to the display. The store chosen
  // here serves the worker too: its probe has read the entry once, and that read is the one used.
  std::optional<std::string> config_error;
  StartupSession session;
  std::optional<TokenStore> token_store;
  auto config = load_oauth_config();
  std::future<StartupSession> loading;
  if (!config) {
    config_error = format_config_error(config.error());
  } else {
    loading = std::async(std::launch::async, [&] {
      token_store = choose_token_store(*config);
      return load_startup_session(*config, data_dir, options.open_dialog,
                                  [&](const OAuthConfig&) { return load_tokens(*token_store); });
    });
  }

  // Kept until the end: the window uses this same initialisation of SDL's video.
  auto display = make_system_display_backend();
  const std::optional<WindowPlacement> start_placement =
      choose_window_placement(args, system_env(), data_dir, list_monitors(*display));
  if (loading.valid()) session = loading.get();

  auto [ui_tx, ui_rx] = make_ui_event_channel();
  put_ui_event_receiver(std::move(ui_rx));
  AvatarLoader avatars = spawn_avatar_loader(
      [tx = ui_tx](AvatarImage image) { post_worker_event(tx, ev::AvatarLoaded{std::move(image)}); },
      config ? config->portal : std::string(), agent_options());
  DialogGeneration dialog_generation;
  auto media_controls = std::make_shared<MediaControls>();

  // Main keeps a reference to the fast history link, so that the GUI's end never waits for qov-history.
  std::shared_ptr<FastHistoryLink> fast_history;
  if (config) {
    fast_history = std::make_shared<FastHistoryThreadLink>(start_fast_history(
        data_dir, config->portal, dialog_generation,
        [tx = ui_tx](DialogOpened opened) { post_worker_event(tx, WorkerEvent{std::move(opened)}); }));
  }
  Sender<WorkerCommand> commands;
  std::optional<Receiver<WorkerCommand>> unread_commands;
  std::optional<std::thread> worker;
  if (config) {
    WorkerConfig wc;
    wc.oauth_config = *config;
    wc.data_dir = data_dir;
    wc.stored_tokens = session.tokens;
    wc.token_store = token_store;
    wc.open_dialog = session.snapshot.open_dialog;
    wc.lock_mode = has_flag(args, "--lock-dialog");
    wc.ui_events = std::make_shared<UiEventSink>(ui_tx);
    wc.generation = dialog_generation;
    wc.threads = system_worker_threads(media_controls);
    wc.seams.http = agent_options();
    wc.seams.portal.token_endpoint = token_endpoint(*config);
    WorkerHandle handle = spawn_worker(std::move(wc));
    commands = std::move(handle.commands);
    worker = std::move(handle.thread);
  } else {
    // Without settings the GUI's commands are accepted and never run: the receiver stays alive, unread.
    auto [tx, rx] = make_channel<WorkerCommand>();
    commands = std::move(tx);
    unread_commands = std::move(rx);
  }

  AppInit init;
  init.commands = std::make_shared<ChannelCommandSink>(commands);
  init.avatar_requests = std::make_shared<AvatarLoaderSink>(avatars.sender());
  init.fast_history = fast_history;
  init.chats = std::move(session.snapshot.chats);
  init.messages = std::move(session.snapshot.messages);
  init.readers = std::move(session.snapshot.readers);
  init.users = std::move(session.snapshot.users);
  if (session.snapshot.own_user) {
    init.own_user = std::move(session.snapshot.own_user);
  } else {
    init.fallback_own_user = std::move(session.own_user);
  }
  init.open_dialog_id = std::move(session.snapshot.open_dialog);
  init.data_dir = data_dir;
  init.settings_error = std::move(config_error);
  init.startup_note = std::move(session.startup_error);
  init.no_cache_notice = std::move(session.cache_notice);
  init.marker_path = options.marker;
  init.dialog_generation = dialog_generation;
  init.media_controls = std::make_shared<MediaControlsLink>(media_controls);
  init.env = app_env(options, data_dir, start_placement);

  auto gui = run_ui(std::move(init));

  (void)commands.send(cmd::Shutdown{});
  // While the worker ends: the avatar in flight is given up and its thread joined.
  avatars.stop();
  if (worker) stop_worker_thread(std::move(*worker), std::cerr);
  if (!gui) {
    std::fprintf(stderr, "Ошибка UI: %s\n", gui.error().c_str());
    end_process(1);
  }
  end_process(0);
}
