// The built client as a user runs it: under its own X server, against the fake portal over HTTPS,
// signed in through the real loopback callback, then the chat list, a dialog, a sent message and an
// incoming one; restarts from the stored session and cache, offline and back, and after a kill.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "main/e2e_session.hpp"
#include "startup/instance_lock.hpp"

namespace qov::test {
namespace {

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

nlohmann::json second_chat() {
  return e2e_chat_item(9, "Второй чат", "#20c0e0", "старое");
}

// Sent while the portal does not answer, then off to another chat before the failure comes back: the
// text waits in its dialog, the failure shows on return, and Enter sends it again under its first UUID.
TEST_F(EndToEnd, AFailedSendAfterASwitchComesBackInItsDialogAndIsResentUnderItsUuid) {
  ScriptedReply lost = ScriptedReply::dropped();
  lost.delay = std::chrono::milliseconds(6000);
  client_.portal().set_method_reply("im.v2.Chat.Message.send", lost);
  const auto second = sign_in_with_chats({e2e_chat_item(5, kE2eChatTitle, kE2eChatColour), second_chat()},
                                         is_second_chat_avatar);
  ASSERT_TRUE(second);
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
  const auto in_header = [&] { return in_chat_header(is_second_chat_avatar, second->y); };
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
  const bool resent = in_composer([&] {
    client_.key("Return");
    return E2eClient::eventually([&] { return sends_with(client_.portal(), text).size() > lost_attempts; },
                                 std::chrono::seconds(2));
  });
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
  const auto chat = sign_in_with_chats({second_chat()}, is_second_chat_avatar);
  ASSERT_TRUE(chat);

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
  ASSERT_TRUE(E2eClient::eventually([&] { return in_chat_header(is_second_chat_avatar, chat->y); },
                                    std::chrono::seconds(2)))
      << "the click on the chat did not open it\n"
      << request_summary(client_.portal());
  EXPECT_FALSE(own_bubble_on_screen(kWindowWidth / 3, kWindowHeight - 150));
  // Opening the chat gave its composer the keyboard.
  client_.type("ты здесь?", kTypistPace);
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
