/*
 * Runs the built client on a private X server and judges it from outside, by the colours on the
 * grabbed screen and by the requests the fake portal recorded. SetUp prepares the display, the
 * portal's script and the settings but does not start the client; a test starts it, then calls
 * sign_in, open_dialog and in_composer in that order. Those steps poll for a colour to learn where
 * to click and for a request to learn that the click worked. The colour checks are plain function
 * pointers, so the same screen helpers serve for different targets.
 */
#include "main/e2e_session.hpp"

#include <algorithm>
#include <cstdlib>

namespace qov::test {

bool has_request(FakePortal& portal, std::string_view method) {
  return !portal.requests_for(method).empty();
}

bool authorize_page_visited(FakePortal& portal) {
  for (const auto& r : portal.requests()) {
    if (r.path == "/oauth/authorize/") return true;
  }
  return false;
}

// Needs a running test, since the picture is named after it. Slashes in the names of parameterised
// tests become underscores, so "Ways/Suite.Case/Typed" is saved as "Ways_Suite.Case_Typed.png" and
// not in subfolders. When the picture cannot be saved its line is left out and the requests are
// still listed.
std::string request_summary(FakePortal& portal) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string shot = std::string(QOV_E2E_SHOT_DIR) + "/" + name + ".png";
  std::string out = save_x_screen(shot) ? "screen: " + shot + "\n" : std::string();
  out += "portal requests:";
  for (const auto& r : portal.requests()) out += " " + (r.rest_method.empty() ? r.path : r.rest_method);
  return out + "\n";
}

// Compares each channel on its own, and the bound is exclusive: 0x4B8BF7 has red 75, so with
// tolerance 14 a red of 62 to 88 passes.
bool near(int r, int g, int b, std::uint32_t rgb, int tolerance) {
  return std::abs(r - static_cast<int>(rgb >> 16)) < tolerance &&
         std::abs(g - static_cast<int>((rgb >> 8) & 0xff)) < tolerance &&
         std::abs(b - static_cast<int>(rgb & 0xff)) < tolerance;
}

bool is_accent(int r, int g, int b) {
  return near(r, g, b, 0x4B8BF7, 14);
}

bool is_chat_avatar(int r, int g, int b) {
  return near(r, g, b, 0xe0208f) || near(r, g, b, 0x94a3b8);
}

bool is_error_background(int r, int g, int b) {
  return near(r, g, b, 0x361d1d);
}

// The sign-in button: a filled area of the accent colour at least 100 px wide, rows of such runs one above
// the other (a focused input's border is a single accent line of that width).
bool sign_in_button_on_screen() {
  const auto screen = grab_x_screen();
  if (!screen) return false;
  int rows = 0;
  for (int y = 0; y < screen->height; ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < screen->width; ++x) {
      const auto* p = &screen->pixels[(static_cast<std::size_t>(y) * screen->width + x) * 4];
      run = is_accent(p[0], p[1], p[2]) ? run + 1 : 0;
      best = std::max(best, run);
    }
    // Only adjacent rows add up: one row without a 100 px run starts the count again, so eight
    // separate border lines do not pass for a button.
    rows = best >= 100 ? rows + 1 : 0;
    if (rows >= 8) return true;
  }
  return false;
}

// The whole text has to match; a send without the field is left out too, as its missing value
// equals no text.
std::vector<RecordedRequest> sends_with(FakePortal& portal, std::string_view text) {
  std::vector<RecordedRequest> out;
  for (const auto& r : portal.requests_for("im.v2.Chat.Message.send")) {
    if (r.form_value("fields[message]") == text) out.push_back(r);
  }
  return out;
}

// A machine without xdotool or Xvfb skips the test, while a portal that did not come up fails it.
void EndToEnd::SetUp() {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  std::string why;
  if (!fresh_display(why)) GTEST_SKIP() << "Xvfb unavailable: " << why;
  ASSERT_TRUE(client_.portal().ok()) << client_.portal().error();
  script_e2e_portal(client_.portal());
  client_.write_settings();
}

// The client must have been started already. Failures are fatal only to this function, so callers
// have to check for them before going on.
void EndToEnd::sign_in() {
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  // The sign-in button is the only thing in the accent colour on the sign-in screen.
  std::optional<ScreenPoint> button;
  ASSERT_TRUE(E2eClient::eventually([&] {
    auto screen = grab_x_screen();
    button = screen ? find_pixels(*screen, is_accent, 20) : std::nullopt;
    return button.has_value();
  })) << "no sign-in button on screen";
  client_.click_screen(button->x, button->y);
  const bool visited = E2eClient::eventually([&] { return authorize_page_visited(client_.portal()); },
                                             std::chrono::seconds(5));
  ASSERT_TRUE(visited) << "the sign-in did not open the authorize page\n"
                       << request_summary(client_.portal()) << client_.process().err();
  ASSERT_TRUE(E2eClient::eventually([&] {
    // Exactly one code exchange is expected; a second one would keep this condition false until
    // the wait runs out.
    return client_.portal().token_request_count("authorization_code") == 1;
  })) << client_.process().err();
  const auto token = client_.portal().token_requests().front();
  EXPECT_EQ(token.form_value("code"), std::string(kE2eAuthCode));
  EXPECT_EQ(token.form_value("client_id"), std::string(kE2eClientId));
  ASSERT_TRUE(E2eClient::eventually([&] { return has_request(client_.portal(), "im.recent.list"); }))
      << request_summary(client_.portal()) << client_.process().err();
}

// The reply is set before the client starts, so that its first list request already gets these
// chats.
std::optional<ScreenPoint> EndToEnd::sign_in_with_chats(const std::vector<nlohmann::json>& chats,
                                                        bool (*avatar)(int, int, int)) {
  client_.portal().set_method_reply("im.recent.list", e2e_chat_list_reply(chats));
  client_.start();
  sign_in();
  // A failed ASSERT inside sign_in only returns from sign_in; without this check the code would go
  // on to look for the avatar.
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  const auto at = on_screen(avatar, 20, std::chrono::seconds(10));
  EXPECT_TRUE(at) << "the chat list never showed the chat\n" << request_summary(client_.portal());
  return at;
}

void EndToEnd::open_dialog() {
  // The chat list shows the portal's chat: its avatar is the only thing in the chat's colour.
  std::optional<ScreenPoint> avatar;
  ASSERT_TRUE(E2eClient::eventually([&] {
    auto screen = grab_x_screen();
    avatar = screen ? find_pixels(*screen, is_chat_avatar, 20) : std::nullopt;
    return avatar.has_value();
  })) << "the chat list never showed the chat\n"
      << request_summary(client_.portal()) << client_.process().err();
  // Clicks the row beside the avatar, not the avatar itself.
  client_.click_screen(avatar->x + 60, avatar->y);
  const bool opened = E2eClient::eventually(
      [&] {
        // Either method counts as the dialog being opened.
        return has_request(client_.portal(), "im.v2.Chat.Message.list") ||
               has_request(client_.portal(), "im.dialog.messages.get");
      },
      std::chrono::seconds(5));
  ASSERT_TRUE(opened) << "the click on the chat did not open the dialog\n"
                      << request_summary(client_.portal()) << client_.process().err();
}

// Tries x = 740 at y = 730, 715 and so on up to 610, nine rows at most. `act` runs again after
// each click until it holds, so it must bear being repeated, and false means that a click failed
// or no row worked.
bool EndToEnd::in_composer(const std::function<bool()>& act) {
  // The composer sits at the bottom of the chat pane.
  for (int y = kWindowHeight - 30; y >= kWindowHeight - 150; y -= 15) {
    if (!client_.click(kWindowWidth / 2 + 150, y)) return false;
    if (act()) return true;
  }
  return false;
}

void EndToEnd::open_dialog_and_send(std::string_view text) {
  ASSERT_NO_FATAL_FAILURE(open_dialog());
  const bool sent = in_composer([&] {
    client_.type(text);
    client_.key("Return");
    // Each row gets 1.5 s for the send to arrive before the text is typed again one row higher.
    return E2eClient::eventually([&] { return !sends_with(client_.portal(), text).empty(); },
                                 std::chrono::milliseconds(1500));
  });
  ASSERT_TRUE(sent) << "the typed message never reached the portal\n" << client_.process().err();
}

// Does not wait, so the header should be drawn before the call. With row_y 300 the avatar has to
// be found above y = 200, which tells the header from the list row.
bool EndToEnd::in_chat_header(bool (*avatar)(int, int, int), int row_y) {
  auto at = on_screen(avatar, 20, std::chrono::milliseconds(0));
  return at && at->y < row_y - 100;
}

bool EndToEnd::fresh_display(std::string& why) {
  // Torn down in this order so that the client and the key bindings go while their X server still
  // runs.
  client_.stop();
  keys_.reset();
  display_.reset();
  auto x = Xvfb::start(why);
  if (!x) return false;
  display_.emplace(std::move(*x));
  // Cyrillic on keys of its own: without them xdotool remaps a spare key for every letter, and a
  // client that reads a key late finds it mapped to the next one.
  if (!client_.keyboard_layouts("us,ru")) {
    why = "setxkbmap -layout us,ru failed";
    return false;
  }
  // Bound after the layouts are set, because setxkbmap replaces the keyboard map and would drop
  // these keys.
  keys_.emplace("😀👍𝐀𠀀");
  if (!keys_->error().empty()) {
    why = "the emoji could not be bound to keys: " + keys_->error();
    return false;
  }
  return true;
}

std::optional<ScreenPoint> EndToEnd::on_screen(bool (*match)(int, int, int), int min_run,
                                               std::chrono::milliseconds timeout) {
  std::optional<ScreenPoint> at;
  E2eClient::eventually(
      [&] {
        auto screen = grab_x_screen();
        // Overwritten at each look, so a timeout returns the last look's empty result; a failed
        // grab counts as not found.
        at = screen ? find_pixels(*screen, match, min_run) : std::nullopt;
        return at.has_value();
      },
      timeout);
  return at;
}

bool EndToEnd::gone_from_screen(bool (*match)(int, int, int), int min_run,
                                std::chrono::milliseconds timeout) {
  return E2eClient::eventually(
      [&] {
        auto screen = grab_x_screen();
        // A failed grab does not count as gone, otherwise a broken display would pass the check.
        return screen && !find_pixels(*screen, match, min_run);
      },
      timeout);
}

void EndToEnd::first_run_signs_in() {
  client_.start();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  // Waits for the chat to be drawn, not just requested, before the client is closed.
  ASSERT_TRUE(on_screen(is_chat_avatar, 20, std::chrono::seconds(10)))
      << "the chat list never showed the chat\n"
      << request_summary(client_.portal()) << client_.process().err();
  ASSERT_EQ(client_.close_window(), 0) << client_.process().err();
  // The next run's checks then see only that run's requests.
  client_.portal().clear_requests();
}

}  // namespace qov::test
