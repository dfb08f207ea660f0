// qov-zura: start-up in a fixed order, the two one-shot modes, the GUI on the first thread, then the
// ordered shutdown. Failures of the settings, the session or the cache never stop the start; their texts
// travel to the GUI.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "auth/oauth_endpoint.hpp"
#include "config/data_dir.hpp"
#include "config/monitors.hpp"
#include "config/oauth_config.hpp"
#include "config/window_placement.hpp"
#include "startup/cache_probe.hpp"
#include "startup/start_options.hpp"
#include "startup/startup_session.hpp"
#include "transport/http_agent.hpp"
#include "util/env.hpp"
#include "util/log.hpp"
#include "util/uuid.hpp"
#include "views/first_frame_record.hpp"

namespace {

using namespace qov;

// The end-to-end test variant is built with a fixed trust anchor and the portal's own token endpoint;
// the shipped client carries neither.
[[maybe_unused]] HttpAgentOptions agent_options() {
#ifdef QOV_TEST_CA_FILE
  return HttpAgentOptions{std::filesystem::path(QOV_TEST_CA_FILE)};
#else
  return {};
#endif
}

[[maybe_unused]] std::string token_endpoint([[maybe_unused]] const OAuthConfig& config) {
#ifdef QOV_TEST_TOKEN_ENDPOINT_ON_PORTAL
  return config.portal + "/oauth/token/";
#else
  return std::string(oauth_token_endpoint);
#endif
}

int list_monitors_and_exit() {
  auto backend = make_system_display_backend();
  const std::string text = format_monitor_list(list_monitors(*backend));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  first_frame_record().store_process_start(std::chrono::steady_clock::now());
  // Before any thread: libcurl's global state is not thread-safe to set up.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  log::init_from_env(system_env());

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const StartOptions options = read_start_options(args, system_env());
  if (options.list_monitors) return list_monitors_and_exit();

  const DataDir data_dir = resolve_data_dir();
  if (options.check_cache) {
    return run_cache_probe(
        data_dir, [] { return load_oauth_config(); }, system_uuid_source());
  }

  std::optional<WindowPlacement> start_placement;
  {
    auto display = make_system_display_backend();
    const auto monitors = list_monitors(*display);
    start_placement = choose_window_placement(args, system_env(), data_dir, monitors);
  }

  std::optional<std::string> config_error;
  StartupSession session;
  auto config = load_oauth_config();
  if (!config) {
    config_error = format_config_error(config.error());
  } else {
    session = load_startup_session(*config, data_dir, options.open_dialog);
  }

  std::fputs("qov-zura: the window is not part of this build yet\n", stderr);
  return 1;
}
