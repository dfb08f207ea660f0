// The built client as a user runs it: under its own X server, against the fake portal over HTTPS,
// signed in through the real loopback callback, then the chat list, a dialog, a sent message and an
// incoming one; restarts from the stored session and cache, offline and back, and after a kill.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "main/e2e_client.hpp"
#include "main/e2e_portal.hpp"
#include "main/x_screen.hpp"
#include "startup/instance_lock.hpp"
#include "ui/xvfb.hpp"

namespace qov::test {
namespace {

constexpr int kWindowWidth = 1180;
constexpr int kWindowHeight = 760;

bool has_request(FakePortal& portal, std::string_view method) {
  return !portal.requests_for(method).empty();
}

bool authorize_page_visited(FakePortal& portal) {
  for (const auto& r : portal.requests()) {
    if (r.path == "/oauth/authorize/") return true;
  }
  return false;
}

// What the portal saw and where the screen's picture went, for failure messages.
std::string request_summary(FakePortal& portal) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string shot = std::string(QOV_E2E_SHOT_DIR) + "/" + test->name() + ".png";
  std::string out = save_x_screen(shot) ? "screen: " + shot + "\n" : std::string();
  out += "portal requests:";
  for (const auto& r : portal.requests()) out += " " + (r.rest_method.empty() ? r.path : r.rest_method);
  return out + "\n";
}

bool is_accent(int r, int g, int b) {
  return std::abs(r - 0x4B) < 14 && std::abs(g - 0x8B) < 14 && std::abs(b - 0xF7) < 14;
}

bool near(int r, int g, int b, std::uint32_t rgb) {
  return std::abs(r - static_cast<int>(rgb >> 16)) < 10 &&
         std::abs(g - static_cast<int>((rgb >> 8) & 0xff)) < 10 &&
         std::abs(b - static_cast<int>(rgb & 0xff)) < 10;
}

// The chat's avatar circle: the chat's colour, or the placeholder grey of a chat without one.
bool is_chat_avatar(int r, int g, int b) {
  return near(r, g, b, 0xe0208f) || near(r, g, b, 0x94a3b8);
}

// The offline chip and the error banners sit on this background.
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
    rows = best >= 100 ? rows + 1 : 0;
    if (rows >= 8) return true;
  }
  return false;
}

bool message_sent_with(FakePortal& portal, std::string_view text) {
  for (const auto& r : portal.requests_for("im.v2.Chat.Message.send")) {
    if (r.form_value("fields[message]") == text) return true;
  }
  return false;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    std::string why;
    if (!fresh_display(why)) GTEST_SKIP() << "Xvfb unavailable: " << why;
    ASSERT_TRUE(client_.portal().ok()) << client_.portal().error();
    script_e2e_portal(client_.portal());
    client_.write_settings();
  }

  // Signs in from the sign-in screen and waits for the chat list request of the new session.
  void sign_in() {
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
      return client_.portal().token_request_count("authorization_code") == 1;
    })) << client_.process().err();
    const auto token = client_.portal().token_requests().front();
    EXPECT_EQ(token.form_value("code"), std::string(kE2eAuthCode));
    EXPECT_EQ(token.form_value("client_id"), std::string(kE2eClientId));
    ASSERT_TRUE(E2eClient::eventually([&] { return has_request(client_.portal(), "im.recent.list"); }))
        << request_summary(client_.portal()) << client_.process().err();
  }

  void open_dialog_and_send(std::string_view text) {
    // The chat list shows the portal's chat: its avatar is the only thing in the chat's colour.
    std::optional<ScreenPoint> avatar;
    ASSERT_TRUE(E2eClient::eventually([&] {
      auto screen = grab_x_screen();
      avatar = screen ? find_pixels(*screen, is_chat_avatar, 20) : std::nullopt;
      return avatar.has_value();
    })) << "the chat list never showed the chat\n"
        << request_summary(client_.portal()) << client_.process().err();
    client_.click_screen(avatar->x + 60, avatar->y);
    const bool opened = E2eClient::eventually(
        [&] {
          return has_request(client_.portal(), "im.v2.Chat.Message.list") ||
                 has_request(client_.portal(), "im.dialog.messages.get");
        },
        std::chrono::seconds(5));
    ASSERT_TRUE(opened) << "the click on the chat did not open the dialog\n"
                        << request_summary(client_.portal()) << client_.process().err();
    // The composer sits at the bottom of the chat pane.
    bool sent = false;
    for (int y = kWindowHeight - 30; y >= kWindowHeight - 150 && !sent; y -= 15) {
      ASSERT_TRUE(client_.click(kWindowWidth / 2 + 150, y));
      client_.type(text);
      client_.key("Return");
      sent = E2eClient::eventually([&] { return message_sent_with(client_.portal(), text); },
                                   std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(sent) << "the typed message never reached the portal\n" << client_.process().err();
  }

  // A new X server for the next run of the client (the client is stopped first).
  bool fresh_display(std::string& why) {
    client_.stop();
    display_.reset();
    auto x = Xvfb::start(why);
    if (!x) return false;
    display_.emplace(std::move(*x));
    return true;
  }
  // Where on screen the pixels that `match` are, waiting up to `timeout`.
  static std::optional<ScreenPoint> on_screen(bool (*match)(int, int, int), int min_run,
                                              std::chrono::milliseconds timeout) {
    std::optional<ScreenPoint> at;
    E2eClient::eventually(
        [&] {
          auto screen = grab_x_screen();
          at = screen ? find_pixels(*screen, match, min_run) : std::nullopt;
          return at.has_value();
        },
        timeout);
    return at;
  }
  static bool gone_from_screen(bool (*match)(int, int, int), int min_run, std::chrono::milliseconds timeout) {
    return E2eClient::eventually(
        [&] {
          auto screen = grab_x_screen();
          return screen && !find_pixels(*screen, match, min_run);
        },
        timeout);
  }

  // A first run that signs in and leaves the session and the cache of the chat list behind.
  void first_run_signs_in() {
    client_.start();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(on_screen(is_chat_avatar, 20, std::chrono::seconds(10)))
        << "the chat list never showed the chat\n"
        << request_summary(client_.portal()) << client_.process().err();
    ASSERT_EQ(client_.close_window(), 0) << client_.process().err();
    client_.portal().clear_requests();
  }

  std::optional<Xvfb> display_;  // declared first: the client goes before its X server
  E2eClient client_;
};

TEST_F(EndToEnd, SignInShowsTheChatListOpensADialogSendsATypedMessageAndTakesAnIncomingOne) {
  client_.start();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(open_dialog_and_send("hello from e2e"));

  const auto sends = client_.portal().requests_for("im.v2.Chat.Message.send");
  ASSERT_FALSE(sends.empty());
  EXPECT_EQ(sends.back().form_value("dialogId"), std::string(kE2eDialog));

  // A message the other member writes comes with the next polls of the open dialog: once it is taken,
  // the polls ask for what follows it.
  client_.portal().set_method_reply("im.v2.Chat.Message.tail",
                                    ScriptedReply::json(200, e2e_incoming_reply(101, "ответ коллеги")));
  EXPECT_TRUE(E2eClient::eventually(
      [&] {
        for (const auto& r : client_.portal().requests_for("im.v2.Chat.Message.tail")) {
          if (r.form_value("filter[lastId]") == "101") return true;
        }
        return false;
      },
      std::chrono::seconds(20)))
      << "the incoming message was not taken in\n"
      << request_summary(client_.portal());
  EXPECT_EQ(client_.close_window(), 0) << client_.process().err();
  EXPECT_TRUE(std::filesystem::exists(client_.data_dir() / "accounts")) << "the session and cache were kept";
}

// A person's press, held for a while, then released with the pointer resting: the release alone acts.
class HeldPress : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(HeldPress, OnTheSignInButtonOpensTheBrowser) {
  client_.start();
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  const auto button = on_screen(is_accent, 20, std::chrono::seconds(15));
  ASSERT_TRUE(button) << "no sign-in button on screen\n" << request_summary(client_.portal());
  ASSERT_TRUE(client_.click_screen(button->x, button->y, std::chrono::milliseconds(GetParam())));
  EXPECT_TRUE(E2eClient::eventually([&] { return authorize_page_visited(client_.portal()); },
                                    std::chrono::seconds(5)))
      << "the held press did not open the browser\n"
      << request_summary(client_.portal()) << client_.process().err();
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldPress, ::testing::Values(30, 150),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST_F(EndToEnd, RestartShowsTheCachedChatsBeforeThePortalAnswersStaysOfflineAndRecovers) {
  ASSERT_NO_FATAL_FAILURE(first_run_signs_in());

  script_e2e_portal(client_.portal(), PortalMood::Slow);
  const auto started = std::chrono::steady_clock::now();
  client_.start({"--open-dialog", std::string(kE2eDialog)});
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  ASSERT_TRUE(on_screen(is_chat_avatar, 20, kSlowReply - std::chrono::milliseconds(500)))
      << "the cached chat list was not on screen before the portal's first reply\n"
      << request_summary(client_.portal()) << client_.process().err();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kSlowReply);
  EXPECT_TRUE(std::filesystem::exists(client_.marker())) << "the first frame was recorded";
  EXPECT_FALSE(sign_in_button_on_screen()) << "the session was kept";

  script_e2e_portal(client_.portal(), PortalMood::Down);
  ASSERT_TRUE(on_screen(is_error_background, 30, std::chrono::seconds(30)))
      << "no offline status while the portal is down\n"
      << request_summary(client_.portal()) << client_.process().err();
  EXPECT_TRUE(on_screen(is_chat_avatar, 20, std::chrono::seconds(1))) << "the cached view stays";

  script_e2e_portal(client_.portal());
  EXPECT_TRUE(gone_from_screen(is_error_background, 30, std::chrono::seconds(30)))
      << "the offline status stayed after the portal came back\n"
      << request_summary(client_.portal()) << client_.process().err();
  EXPECT_EQ(client_.close_window(), 0) << client_.process().err();
}

// Two clients on one data directory would refresh one session and sign each other out: the second start
// stops at once, says so and raises the first one's window; the first runs on with its session.
TEST_F(EndToEnd, ASecondClientOnTheSameDataDirectoryRaisesTheFirstAndLeavesTheSessionAlone) {
  ASSERT_NO_FATAL_FAILURE(first_run_signs_in());
  std::map<std::filesystem::path, std::string> stored;
  for (const auto& f : std::filesystem::recursive_directory_iterator(client_.data_dir() / "accounts")) {
    if (f.is_regular_file() && f.path().filename() != "cache.db-wal" && f.path().filename() != "cache.db-shm")
      stored[f.path()] = read_file(f.path());
  }
  ASSERT_FALSE(stored.empty());

  client_.start();
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  ASSERT_TRUE(on_screen(is_chat_avatar, 20, std::chrono::seconds(10))) << client_.process().err();
  ProcessEnv env = client_.env();
  env.set["QOV_LOG"] = "startup=info";
  std::filesystem::create_directories(client_.dir() / "second");
  ClientProcess second(QOV_E2E_CLIENT_PROGRAM, {}, env, client_.dir() / "second");
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.wait(std::chrono::seconds(10)), kAlreadyRunningExit) << second.err();
  EXPECT_TRUE(second.err().starts_with("Qov Zura уже запущен\n")) << second.err();
  EXPECT_NE(second.err().find("поднято"), std::string::npos)
      << "the first window was found: " << second.err();
  EXPECT_TRUE(client_.process().running()) << "the first client runs on";

  // The first one's own files may have moved on (the cache); the second one wrote nothing.
  for (const auto& [path, bytes] : stored) {
    if (path.filename() == "tokens.dpapi") {
      EXPECT_EQ(read_file(path), bytes) << path;
    }
  }
  EXPECT_FALSE(sign_in_button_on_screen()) << "still signed in";
  EXPECT_EQ(client_.close_window(), 0) << client_.process().err();
}

bool is_second_chat_avatar(int r, int g, int b) {
  return near(r, g, b, 0x20c0e0);
}

std::vector<RecordedRequest> sends_with(FakePortal& portal, std::string_view text) {
  std::vector<RecordedRequest> out;
  for (const auto& r : portal.requests_for("im.v2.Chat.Message.send")) {
    if (r.form_value("fields[message]") == text) out.push_back(r);
  }
  return out;
}

// Sent while the portal does not answer, then off to another chat before the failure comes back: the
// text waits in its dialog, the failure shows on return, and Enter sends it again under its first UUID.
TEST_F(EndToEnd, AFailedSendAfterASwitchComesBackInItsDialogAndIsResentUnderItsUuid) {
  const nlohmann::json second_chat = {
      {"id", "chat9"},
      {"type", "chat"},
      {"title", "Второй чат"},
      {"chat_id", 9},
      {"counter", 0},
      {"avatar", {{"color", "#20c0e0"}}},
      {"message", {{"id", 1}, {"text", "старое"}, {"author_id", 8}, {"date", "2026-12-18T07:00:00+00:00"}}}};
  const nlohmann::json first_chat = {
      {"id", kE2eDialog},
      {"type", "chat"},
      {"title", kE2eChatTitle},
      {"chat_id", 5},
      {"counter", 0},
      {"avatar", {{"color", kE2eChatColour}}},
      {"message",
       {{"id", 3}, {"text", "Сообщение 3"}, {"author_id", 8}, {"date", "2026-12-19T07:03:00+00:00"}}}};
  client_.portal().set_method_reply("im.recent.list",
                                    ScriptedReply::result(nlohmann::json{
                                        {"items", nlohmann::json::array({first_chat, second_chat})},
                                        {"hasMore", false}}.dump()));
  ScriptedReply lost = ScriptedReply::dropped();
  lost.delay = std::chrono::milliseconds(6000);
  client_.portal().set_method_reply("im.v2.Chat.Message.send", lost);

  client_.start();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const auto second = on_screen(is_second_chat_avatar, 20, std::chrono::seconds(10));
  ASSERT_TRUE(second) << request_summary(client_.portal());
  const std::string text = "offline text";
  ASSERT_NO_FATAL_FAILURE(open_dialog_and_send(text));
  const auto first_send = sends_with(client_.portal(), text).at(0);

  const auto opened_second = [&] {
    for (const auto& m : {"im.v2.Chat.Message.list", "im.dialog.messages.get"}) {
      for (const auto& r : client_.portal().requests_for(m)) {
        if (r.form_value("dialogId") == "chat9" || r.form_value("chatId") == "9") return true;
      }
    }
    return false;
  };
  // The click lands while the send waits for its lost answer (the other chat's avatar is then in the
  // chat header too); the worker enters the other dialog only after the send has failed.
  const auto in_header = [&] {
    auto at = on_screen(is_second_chat_avatar, 20, std::chrono::milliseconds(0));
    return at && at->y < second->y - 100;
  };
  bool switched = false;
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    client_.click_screen(second->x + 60, second->y);
    // The worker posts nothing while the send waits, and a release alone runs no frame yet (the
    // pointer-input fault under repair): the hand moving on gives the frame.
    client_.xdotool({"mousemove_relative", "--", "3", "0"});
    switched = E2eClient::eventually(in_header, std::chrono::milliseconds(1500));
  }
  ASSERT_TRUE(switched) << "the click on the other chat did not open it\n"
                        << request_summary(client_.portal());
  EXPECT_EQ(sends_with(client_.portal(), text).size(), 1u) << "the switch came before the failure";
  ASSERT_TRUE(E2eClient::eventually(opened_second, std::chrono::seconds(30)))
      << request_summary(client_.portal());
  ASSERT_TRUE(E2eClient::eventually(
      [&] {
        const auto now = sends_with(client_.portal(), text);
        return std::chrono::steady_clock::now() - now.back().at > std::chrono::seconds(4);
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(gone_from_screen(is_error_background, 30, std::chrono::seconds(2)))
      << "the other dialog shows no failure of this one";
  const std::size_t lost_attempts = sends_with(client_.portal(), text).size();
  client_.portal().set_method_reply("im.v2.Chat.Message.send", ScriptedReply::result(R"({"id":100})"));

  const auto first = on_screen(is_chat_avatar, 20, std::chrono::seconds(5));
  ASSERT_TRUE(first);
  client_.click_screen(first->x + 60, first->y);
  EXPECT_TRUE(on_screen(is_error_background, 30, std::chrono::seconds(5)))
      << "the failure was not shown on return\n"
      << request_summary(client_.portal());
  bool resent = false;
  for (int attempt = 0; attempt < 3 && !resent; ++attempt) {
    client_.click(kWindowWidth / 2 + 150, kWindowHeight - 30 - 15 * attempt);
    client_.key("Return");
    resent = E2eClient::eventually([&] { return sends_with(client_.portal(), text).size() > lost_attempts; },
                                   std::chrono::seconds(2));
  }
  ASSERT_TRUE(resent) << "the text was not back in its composer\n" << request_summary(client_.portal());
  const auto again = sends_with(client_.portal(), text).back();
  EXPECT_EQ(again.form_value("dialogId"), std::string(kE2eDialog));
  EXPECT_EQ(again.form_value("fields[templateId]"), first_send.form_value("fields[templateId]"));
  EXPECT_EQ(client_.close_window(), 0) << client_.process().err();
}

// An own message's bubble: a filled block of the accent colour in the message area (the composer's
// focus border is one thin line; the sidebar is left of `min_x`).
bool own_bubble_on_screen(int min_x, int max_y) {
  const auto screen = grab_x_screen();
  if (!screen) return false;
  int rows = 0;
  for (int y = 0; y < std::min(max_y, screen->height); ++y) {
    int run = 0, best = 0;
    for (int x = min_x; x < screen->width; ++x) {
      const auto* p = &screen->pixels[(static_cast<std::size_t>(y) * screen->width + x) * 4];
      run = is_accent(p[0], p[1], p[2]) ? run + 1 : 0;
      best = std::max(best, run);
    }
    rows = best >= 40 ? rows + 1 : 0;
    if (rows >= 12) return true;
  }
  return false;
}

// The portal accepts and never answers while a poll hangs: a click on a chat never opened, then a
// typed message and Enter show the message as being sent at once, before any answer of the switch.
TEST_F(EndToEnd, EnterInAChatNeverOpenedWhileThePortalIsSilentShowsThePendingMessageAtOnce) {
  const nlohmann::json second_chat = {
      {"id", "chat9"},
      {"type", "chat"},
      {"title", "Второй чат"},
      {"chat_id", 9},
      {"counter", 0},
      {"avatar", {{"color", "#20c0e0"}}},
      {"message", {{"id", 1}, {"text", "старое"}, {"author_id", 8}, {"date", "2026-12-18T07:00:00+00:00"}}}};
  client_.portal().set_method_reply("im.recent.list", ScriptedReply::result(nlohmann::json{
                                                          {"items", nlohmann::json::array({second_chat})},
                                                          {"hasMore", false}}.dump()));
  client_.start();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const auto chat = on_screen(is_second_chat_avatar, 20, std::chrono::seconds(10));
  ASSERT_TRUE(chat) << request_summary(client_.portal());

  // From now on nothing is answered: the polls and every call of the switch hang.
  client_.portal().set_default_reply(ScriptedReply::silence());
  for (const char* m :
       {"im.recent.list", "im.recent.get", "im.v2.Chat.Message.tail", "im.v2.Chat.Message.list",
        "im.dialog.messages.get", "im.v2.Chat.Message.send", "im.user.get"}) {
    client_.portal().set_method_reply(m, ScriptedReply::silence());
  }
  const std::size_t before = client_.portal().request_count();
  ASSERT_TRUE(E2eClient::eventually([&] { return client_.portal().request_count() > before; },
                                    std::chrono::seconds(20)))
      << "no poll went out";

  ASSERT_TRUE(client_.click_screen(chat->x + 60, chat->y));
  const auto in_header = [&] {
    auto at = on_screen(is_second_chat_avatar, 20, std::chrono::milliseconds(0));
    return at && at->y < chat->y - 100;
  };
  ASSERT_TRUE(E2eClient::eventually(in_header, std::chrono::seconds(2)))
      << "the click on the chat did not open it\n"
      << request_summary(client_.portal());
  EXPECT_FALSE(own_bubble_on_screen(kWindowWidth / 3, kWindowHeight - 150));
  // Opening the chat gave its composer the keyboard.
  client_.type("ты здесь?");
  client_.key("Return");
  EXPECT_TRUE(E2eClient::eventually(
      [&] { return own_bubble_on_screen(kWindowWidth / 3, kWindowHeight - 150); }, std::chrono::seconds(1)))
      << "no pending message on screen after Enter\n"
      << request_summary(client_.portal());
  client_.stop();
}

TEST_F(EndToEnd, AClientKilledDuringASyncOpensItsCacheOnTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(first_run_signs_in());

  script_e2e_portal(client_.portal(), PortalMood::Slow);
  client_.start();
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  ASSERT_TRUE(E2eClient::eventually([&] { return client_.portal().request_count() > 0; }))
      << "no synchronisation started";
  client_.process().kill(SIGKILL);
  ASSERT_EQ(client_.process().wait(std::chrono::seconds(5)), -SIGKILL);

  script_e2e_portal(client_.portal());
  client_.portal().clear_requests();
  client_.start();
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  EXPECT_TRUE(on_screen(is_chat_avatar, 20, std::chrono::seconds(5)))
      << "the cache did not open after the kill\n"
      << request_summary(client_.portal()) << client_.process().err();
  EXPECT_FALSE(sign_in_button_on_screen());
  EXPECT_TRUE(E2eClient::eventually([&] {
    return has_request(client_.portal(), "im.recent.list") || has_request(client_.portal(), "im.recent.get");
  })) << "the stored session did not resume\n"
      << request_summary(client_.portal());
  EXPECT_EQ(client_.close_window(), 0) << client_.process().err();
}

}  // namespace
}  // namespace qov::test
