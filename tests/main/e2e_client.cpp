/*
 * Drives the real client against a fake portal and an X display. The constructor sets up the
 * portal, write_settings() must come before start() so the client finds its configuration, and
 * start() spawns it with the environment from env(). wait_for_window() then stores the window id
 * that click(), click_screen() and close_window() use, and gives that window the focus that typed
 * keys need. xdotool and the other helper programs run through run_client, each kind with its own
 * output folder, so their captures do not overwrite the client's.
 */
#include "main/e2e_client.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "main/x_screen.hpp"

namespace qov::test {

namespace {

// Returns the first match, or an empty string when the key is absent.
std::string query_value(std::string_view query, std::string_view key) {
  for (const auto& [k, v] : decode_form(query)) {
    if (k == key) return v;
  }
  return {};
}

}  // namespace

// The build makes them once; a build tree kept past their end gets new ones here.
TestCertificates e2e_certificates() {
  const std::filesystem::path dir = QOV_E2E_PKI_DIR;
  auto certs = reuse_or_generate_test_certificates(dir);
  // Records a failure without stopping, so the paths below are returned even when the files could
  // not be made.
  if (!certs) ADD_FAILURE() << certs.error();
  return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

E2eClient::E2eClient(std::chrono::seconds portal_keep_alive) {
  FakePortal::Options options;
  options.certificates = e2e_certificates();
  options.keep_alive = portal_keep_alive;
  portal_ = std::make_unique<FakePortal>(options);
  // The portal's authorize page of a user who is signed in there already: straight back to the client.
  portal_->route("GET", "/oauth/authorize/", [this](const RecordedRequest& req) {
    // Built when a request arrives, using the same port that write_settings() puts in the redirect
    // URI. The state from the request is echoed back, so the client gets the value it sent.
    const std::string redirect = "http://127.0.0.1:" + std::to_string(callback_port_.port()) +
                                 "/auth/callback?code=" + std::string(kE2eAuthCode) +
                                 "&state=" + query_value(req.query, "state");
    return ScriptedReply::redirect(302, redirect);
  });
}

E2eClient::~E2eClient() {
  // Ends the client while the portal and the temp folder it works with still exist.
  process_.reset();
}

void E2eClient::write_settings() {
  write_file(dir_ / "settings.env", "QOV_OAUTH_PORTAL=" + portal_->base_url() +
                                        "\nQOV_OAUTH_CLIENT_ID=" + std::string(kE2eClientId) +
                                        "\nQOV_OAUTH_CLIENT_SECRET=e2e-secret\nQOV_OAUTH_REDIRECT_URI=http://"
                                        "127.0.0.1:" +
                                        std::to_string(callback_port_.port()) + "/auth/callback\n");
}

ProcessEnv E2eClient::env() const {
  ProcessEnv e;
  e.set["QOV_DATA_DIR"] = data_dir().string();
  e.set["QOV_ENV_FILE"] = (dir_ / "settings.env").string();
  // HOME and the XDG folders point into the temp folder, which keeps the client away from the real
  // user's configuration and data.
  e.set["HOME"] = dir_.path().string();
  e.set["XDG_CONFIG_HOME"] = (dir_ / "config").string();
  e.set["XDG_DATA_HOME"] = (dir_ / "xdg-data").string();
  e.set["QOV_TOKEN_STORE"] = "file";
  e.set["QOV_DOWNLOAD_DIR"] = (dir_ / "downloads").string();
  e.set["QOV_MARKER"] = marker().string();
  const char* path = std::getenv("PATH");
  e.set["PATH"] = std::string(QOV_E2E_BIN_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  // A session bus that is not there: without an address libdbus would autolaunch a bus for the X
  // display (SDL asks for one when its video starts), forking a helper that may hang in the child.
  e.set["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir_ / "no-session-bus").string();
  e.unset = {"WAYLAND_DISPLAY", "QOV_MONITOR", "QOV_LOG"};
  return e;
}

void E2eClient::stop() {
  process_.reset();
  window_.clear();
}

void E2eClient::start(std::vector<std::string> args) {
  // The old client must go first: make_unique would otherwise spawn the new one while the old
  // still runs, with both writing to the same output files. The window id belonged to the old
  // process and is cleared with it.
  process_.reset();
  window_.clear();
  std::filesystem::create_directories(dir_ / "run");
  process_ = std::make_unique<ClientProcess>(QOV_E2E_CLIENT_PROGRAM, args, env(), dir_ / "run");
}

std::optional<int> E2eClient::close_window(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  // window_ holds the id as decimal text from xdotool. If wait_for_window() never succeeded it is
  // empty, no close is requested, and a client that does not exit by itself is killed after the
  // timeout.
  if (!window_.empty()) request_x_window_close(std::stoul(window_));
  auto code = process_->wait(timeout);
  if (!code) {
    process_->kill(SIGKILL);
    process_->wait(std::chrono::seconds(5));
  }
  // Empty when the kill was needed, so a caller can tell a clean close from a forced one. process_
  // is kept, so the output can still be read.
  return code;
}

bool E2eClient::xdotool(const std::vector<std::string>& args, std::string* out) {
  std::filesystem::create_directories(dir_ / "xdo");
  const auto r = run_client("/usr/bin/xdotool", args, ProcessEnv{}, dir_ / "xdo", std::chrono::seconds(10));
  // Filled in even when the command fails; a timeout leaves code empty, which compares unequal to
  // 0 and gives false.
  if (out != nullptr) *out = r.out;
  return r.code == 0;
}

bool E2eClient::keyboard_layouts(const std::string& layouts) {
  std::filesystem::create_directories(dir_ / "xkb");
  const auto r = run_client("/usr/bin/setxkbmap", {"-layout", layouts}, ProcessEnv{}, dir_ / "xkb",
                            std::chrono::seconds(10));
  return r.code == 0;
}

std::optional<std::string> E2eClient::wait_for_window(std::chrono::milliseconds timeout) {
  std::string found;
  const bool ok = eventually(
      [&] {
        if (!xdotool({"search", "--onlyvisible", "--name", "^Qov Zura$"}, &found)) return false;
        // xdotool prints one id per line, so "123\n456" is cut to "123". With no newline, substr
        // keeps the whole text.
        found = found.substr(0, found.find('\n'));
        return !found.empty();
      },
      timeout);
  if (!ok) return std::nullopt;
  window_ = found;
  // Keys from type() and key() go to whichever window has the focus, so it is set here, before the
  // caller sends input.
  xdotool({"windowfocus", "--sync", window_});
  return window_;
}

bool E2eClient::click(int x, int y, std::chrono::milliseconds hold) {
  // The coordinates are relative to window_, so wait_for_window() must have succeeded first.
  if (!xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)})) return false;
  return press_and_release(hold);
}

bool E2eClient::click_screen(int x, int y, std::chrono::milliseconds hold) {
  // SDL takes the pointer only once it has entered the window, so each click comes from outside it.
  xdotool({"mousemove", "0", "0"});
  if (!window_.empty()) xdotool({"windowfocus", "--sync", window_});
  if (!xdotool({"mousemove", std::to_string(x), std::to_string(y)})) return false;
  return press_and_release(hold);
}

bool E2eClient::press_and_release(std::chrono::milliseconds hold) {
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a hand comes to rest before it presses
  if (!xdotool({"mousedown", "1"})) return false;
  std::this_thread::sleep_for(hold);
  return xdotool({"mouseup", "1"});
}

bool E2eClient::type(std::string_view text, std::chrono::milliseconds delay) {
  // Through XTEST to the focused window: SDL ignores events sent to a window directly.
  return xdotool({"type", "--delay", std::to_string(delay.count()), std::string(text)});
}

std::unique_ptr<ClientProcess> E2eClient::own_clipboard(std::string_view text) {
  const std::filesystem::path xclip = "/usr/bin/xclip";
  if (!std::filesystem::exists(xclip)) return nullptr;
  std::filesystem::create_directories(dir_ / "clipboard");
  write_file(dir_ / "clipboard" / "text", std::string(text));
  // In the foreground (-quiet), so that it is ours to end.
  auto owner = std::make_unique<ClientProcess>(
      xclip,
      std::vector<std::string>{"-selection", "clipboard", "-t", "UTF8_STRING", "-quiet", "-i",
                               (dir_ / "clipboard" / "text").string()},
      ProcessEnv{}, dir_ / "clipboard");
  std::filesystem::create_directories(dir_ / "clipboard-read");
  // Spawning xclip does not mean it owns the selection yet, so a second xclip reads it back until
  // the text matches exactly. If it never does, returning null destroys owner, which kills the
  // process.
  const bool serves = eventually(
      [&] {
        const auto r = run_client(xclip, {"-selection", "clipboard", "-t", "UTF8_STRING", "-o"}, ProcessEnv{},
                                  dir_ / "clipboard-read", std::chrono::seconds(5));
        return r.code == 0 && r.out == text;
      },
      std::chrono::seconds(5));
  if (!serves) return nullptr;
  return owner;
}

bool E2eClient::key(std::string_view key_name) {
  return xdotool({"key", std::string(key_name)});
}

bool E2eClient::eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline: it catches a condition that came true during the final
  // sleep, and makes a zero timeout still check once. The deadline does not interrupt a call to
  // done() that is running.
  return done();
}

}  // namespace qov::test
