#pragma once
// The fixture of the end-to-end runs: a private X server, the client against the fake portal, and what a
// person does with it (signs in, opens the chat, types into the composer), with the screen's picture and
// the portal's requests for the checks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/e2e_client.hpp"
#include "main/e2e_portal.hpp"
#include "main/x_screen.hpp"
#include "support/x_keysyms.hpp"
#include "ui/xvfb.hpp"

namespace qov::test {

inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 760;

bool has_request(FakePortal& portal, std::string_view method);
bool authorize_page_visited(FakePortal& portal);
// What the portal saw and where the screen's picture went, for failure messages.
std::string request_summary(FakePortal& portal);

bool near(int r, int g, int b, std::uint32_t rgb, int tolerance = 10);
bool is_accent(int r, int g, int b);
// The chat's avatar circle: the chat's colour, or the placeholder grey of a chat without one.
bool is_chat_avatar(int r, int g, int b);
// The offline chip and the error banners sit on this background.
bool is_error_background(int r, int g, int b);
bool sign_in_button_on_screen();

// The message sends whose text is `text`.
std::vector<RecordedRequest> sends_with(FakePortal& portal, std::string_view text);

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;

  // Signs in from the sign-in screen and waits for the chat list request of the new session.
  void sign_in();
  // The portal's chat list holds `chats`; the client starts and signs in; where the chat whose avatar
  // matches `avatar` is in the list.
  std::optional<ScreenPoint> sign_in_with_chats(const std::vector<nlohmann::json>& chats,
                                                bool (*avatar)(int, int, int));
  // Clicks the portal's chat in the list and waits for the dialog's messages to be asked for.
  void open_dialog();
  // Clicks into the composer, at the rows it may stand at, until `act` (typing, Enter) holds.
  bool in_composer(const std::function<bool()>& act);
  void open_dialog_and_send(std::string_view text);
  // The chat whose avatar matches `avatar` is the open one: its avatar is in the header, above `row_y`.
  static bool in_chat_header(bool (*avatar)(int, int, int), int row_y);

  // A new X server for the next run of the client (the client is stopped first).
  bool fresh_display(std::string& why);
  // Where on screen the pixels that `match` are, waiting up to `timeout`.
  static std::optional<ScreenPoint> on_screen(bool (*match)(int, int, int), int min_run,
                                              std::chrono::milliseconds timeout);
  static bool gone_from_screen(bool (*match)(int, int, int), int min_run, std::chrono::milliseconds timeout);

  // A first run that signs in and leaves the session and the cache of the chat list behind.
  void first_run_signs_in();

  std::optional<Xvfb> display_;  // declared first: the client goes before its X server
  // The emoji the runs type stay in the keyboard map (support/x_keysyms.hpp).
  std::optional<::qov::testing::KeysymsBound> keys_;
  E2eClient client_;
};

}  // namespace qov::test
