#pragma once
// One end-to-end run of the client's test variant: a temp data directory and settings file, the fake
// portal over HTTPS with the certificate authority the variant trusts, its authorize page, the stand-in
// browser first on PATH, and synthetic input through xdotool on the test's own X server.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/client_process.hpp"
#include "support/fake_portal.hpp"
#include "support/loopback_port.hpp"
#include "support/temp_dir.hpp"

namespace qov::test {

inline constexpr std::string_view kE2eClientId = "e2e-app";
inline constexpr std::string_view kE2eAuthCode = "e2e-code";
// A typist's pace, for characters the keyboard map lacks: xdotool remaps a spare key for each, and at a
// quicker pace a remapped key is lost under load in every X client.
inline constexpr std::chrono::milliseconds kTypistPace{90};

// The certificates written at build time, for the fake portal's server side.
TestCertificates e2e_certificates();

class E2eClient {
 public:
  // `portal_keep_alive`: how long the fake portal keeps an idle connection (FakePortal::Options).
  explicit E2eClient(std::chrono::seconds portal_keep_alive = std::chrono::seconds(1));
  ~E2eClient();

  FakePortal& portal() { return *portal_; }
  const TempDir& dir() const { return dir_; }
  std::filesystem::path data_dir() const { return dir_ / "data"; }
  std::filesystem::path marker() const { return dir_ / "first-frame.txt"; }

  // The settings file pointing at the fake portal, with a free loopback port for the callback.
  void write_settings();
  ProcessEnv env() const;

  void start(std::vector<std::string> args = {});
  // Kills a running client (SIGKILL) and forgets its window.
  void stop();
  ClientProcess& process() { return *process_; }
  // Ends the client by closing its window; falls back to SIGKILL after `timeout`.
  std::optional<int> close_window(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The X window of the client ("Qov Zura"), waiting up to `timeout` for it to be mapped.
  std::optional<std::string> wait_for_window(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Runs xdotool with the arguments; true on exit code 0.
  bool xdotool(const std::vector<std::string>& args, std::string* out = nullptr);
  // The X server's keyboard layouts (setxkbmap -layout), e.g. "us,ru"; true on exit code 0.
  bool keyboard_layouts(const std::string& layouts);
  // A person's click, in window coordinates and in screen coordinates (as the screen's picture has
  // them): the pointer comes to rest on the point, the button is held for `hold`, then released.
  bool click(int x, int y, std::chrono::milliseconds hold = std::chrono::milliseconds(100));
  bool click_screen(int x, int y, std::chrono::milliseconds hold = std::chrono::milliseconds(100));
  bool type(std::string_view text, std::chrono::milliseconds delay = std::chrono::milliseconds(40));
  bool key(std::string_view key_name);
  // Another X client (xclip) owns the CLIPBOARD selection with `text` until the returned process ends;
  // none when xclip is missing or never took the selection.
  std::unique_ptr<ClientProcess> own_clipboard(std::string_view text);

  // Polls `done` every 20 ms until it holds or the timeout passes.
  static bool eventually(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  bool press_and_release(std::chrono::milliseconds hold);

  TempDir dir_{"qov-e2e"};
  std::unique_ptr<FakePortal> portal_;
  ReservedLoopbackPort callback_port_;  // the client's sign-in listener binds it
  std::unique_ptr<ClientProcess> process_;
  std::string window_;
};

}  // namespace qov::test
