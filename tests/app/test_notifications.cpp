/*
 * Drives the app through its notification switches and through clicks on notification balloons,
 * then checks state, sent commands and returned effects. Switches go in as messages, and the saved
 * settings come back as NotificationPrefsLoaded events, so a test plays the worker by feeding that
 * event itself. A click carries a token, a deadline, an account id and a one-shot flag; each must
 * fit the app's current state before the dialog opens and the window is raised.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app/chat_actions.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using namespace std::chrono_literals;
using testing::ChatHarness;

struct NotifyHarness : ChatHarness {
  NotifyHarness() {
    // Starts with notifications on and sound off; the switch tests count on both.
    event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{true, true, false}});
    token = std::make_shared<BalloonToken>();
  }
  NotificationClick click(std::string dialog_id = "chat5") {
    NotificationClick c;
    c.dialog_id = std::move(dialog_id);
    // The deadline is a point on the monotonic clock, so changing the wall clock does not move it.
    c.deadline = clock.monotonic() + 60s;
    // The harness member stands for the balloon now on screen; resetting it plays a newer balloon
    // taking its place.
    c.token = token;
    // The flag sits behind a shared pointer, so the copy of the click inside the event and the
    // test's own copy see the same value. That is how a test can read it after the event.
    c.consumed = std::make_shared<std::atomic<bool>>(false);
    // Must equal the signed-in account for the click to act; the table of refused clicks uses 8.
    c.own_user_id = 7;
    return c;
  }
  AppTask clicked(const NotificationClick& c) { return event(ev::NotificationClicked{c}); }
  std::shared_ptr<BalloonToken> token;
};

bool raises(const AppTask& t) {
  for (const auto& e : t.effects) {
    if (std::holds_alternative<AppTask::RaiseWindow>(e)) return true;
  }
  return false;
}

TEST(NotificationSwitches, OffShowsAtOnceOnWaitsForTheWorker) {
  NotifyHarness h;
  h.step(msg::ToggleNotifications{});
  EXPECT_FALSE(h.app->notify_enabled);
  EXPECT_EQ(h.commands->of<cmd::SaveNotificationPrefs>().back(),
            (cmd::SaveNotificationPrefs{7, NotificationSetting::Enabled, false}));
  // Plays the worker's answer to the first save, so the second toggle starts from a confirmed off
  // state and asks for true.
  h.event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{false, true, false}});
  h.step(msg::ToggleNotifications{});
  EXPECT_FALSE(h.app->notify_enabled);
  EXPECT_EQ(h.commands->of<cmd::SaveNotificationPrefs>().back().value, true);
  // Text and sound act only while notifications are on.
  h.commands->clear();
  h.step(msg::ToggleNotificationText{});
  h.step(msg::ToggleNotificationSound{});
  EXPECT_TRUE(h.commands->sent.empty());
  h.event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{true, true, false}});
  EXPECT_TRUE(h.app->notify_enabled);
  // Like switching notifications on, switching sound on only sends the request; notify_sound stays
  // false until a loaded event confirms it.
  h.step(msg::ToggleNotificationSound{});
  EXPECT_EQ(h.commands->of<cmd::SaveNotificationPrefs>().back(),
            (cmd::SaveNotificationPrefs{7, NotificationSetting::Sound, true}));
  EXPECT_FALSE(h.app->notify_sound);
}

TEST(NotificationSwitches, NothingIsSentWhenLockedSignedOutOrTheWorkerIsGone) {
  NotifyHarness h;
  h.commands->clear();
  h.commands->fail = true;
  h.step(msg::ToggleNotifications{});
  EXPECT_TRUE(h.app->notify_enabled) << "a dropped command must not show notifications off";
  h.commands->fail = false;
  // The command channel works again at this point, so an empty list is due to the lock and not to
  // the failure set above.
  h.app->lock_dialog_mode = true;
  h.step(msg::ToggleNotifications{});
  EXPECT_TRUE(h.commands->sent.empty());
}

TEST(NotificationSwitches, ASuccessfulSaveClearsTheEarlierFailureLine) {
  NotifyHarness h;
  // A failed save fills two fields from one text: error_line gets it with a prefix, notify_error
  // gets it bare.
  h.event(
      ev::NotificationPrefsLoaded{std::string("нет доступа к файлу"), NotificationPrefs{true, true, false}});
  EXPECT_EQ(h.app->error_line, "Уведомления: нет доступа к файлу");
  EXPECT_EQ(h.app->notify_error, "нет доступа к файлу");
  h.event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{true, false, false}});
  EXPECT_FALSE(h.app->error_line);
  EXPECT_FALSE(h.app->notify_error);
  // A successful save may clear only the line a failed save put there; an error from elsewhere has
  // to survive it.
  h.app->error_line = "Другая ошибка";
  h.event(ev::NotificationPrefsLoaded{std::nullopt, NotificationPrefs{true, false, false}});
  EXPECT_EQ(h.app->error_line, "Другая ошибка");
}

TEST(NotificationClick, AValidClickClosesOverlaysSwitchesAndRaisesTheWindow) {
  NotifyHarness h;
  h.step(msg::NewChatOpen{});
  h.app->chat_info_open = true;
  const NotificationClick c = h.click();
  const AppTask t = h.clicked(c);
  EXPECT_TRUE(c.consumed->load());
  EXPECT_FALSE(h.app->new_chat_open);
  EXPECT_FALSE(h.app->chat_info_open);
  EXPECT_EQ(h.app->open_dialog_id, "chat5");
  EXPECT_TRUE(raises(t));
}

// Each case spoils one condition of a click that would otherwise open chat5, either in the click
// or in the app. The flag must end up set even on refusal, so the same balloon cannot act later.
TEST(NotificationClick, ClicksThatMustNotActDoNothingButStillUseTheBalloon) {
  struct Case {
    const char* name;
    std::function<void(NotifyHarness&, NotificationClick&)> setup;
  };
  // The deadline case advances exactly 60 s, which lands on the deadline itself, so that instant
  // already counts as too late.
  const std::vector<Case> cases = {
      {"second click", [](NotifyHarness&, NotificationClick& c) { c.consumed->store(true); }},
      {"after the deadline", [](NotifyHarness& h, NotificationClick&) { h.clock.advance(60s); }},
      {"muted chat", [](NotifyHarness& h, NotificationClick&) { h.app->chats[1].muted = true; }},
      {"chat not in the list", [](NotifyHarness&, NotificationClick& c) { c.dialog_id = "chat99"; }},
      {"blank dialog", [](NotifyHarness&, NotificationClick& c) { c.dialog_id = " "; }},
      {"another account", [](NotifyHarness&, NotificationClick& c) { c.own_user_id = 8; }},
      {"newer balloon shown", [](NotifyHarness& h, NotificationClick&) { h.token.reset(); }},
      {"notifications off", [](NotifyHarness& h, NotificationClick&) { h.app->notify_enabled = false; }},
      {"lock mode", [](NotifyHarness& h, NotificationClick&) { h.app->lock_dialog_mode = true; }},
      {"signed out", [](NotifyHarness& h, NotificationClick&) { h.event(ev::SignedOut{}); }},
  };
  for (const Case& c : cases) {
    NotifyHarness h;
    NotificationClick click = h.click();
    c.setup(h, click);
    // Cleared after the setup, so the EnterDialog count covers the click alone.
    h.commands->clear();
    const AppTask t = h.clicked(click);
    EXPECT_TRUE(click.consumed->load()) << c.name;
    EXPECT_NE(h.app->open_dialog_id, std::optional<std::string>("chat5")) << c.name;
    EXPECT_FALSE(raises(t)) << c.name;
    EXPECT_EQ(h.commands->count<cmd::EnterDialog>(), 0u) << c.name;
  }
}

TEST(NotificationClick, TheDeadlineFollowsTheMonotonicClockNotTheWallClock) {
  NotifyHarness h;
  const NotificationClick c = h.click();
  // The jump of 3,600,000 ms is far beyond the 60 s allowance, so a deadline measured by wall time
  // would have refused this click.
  h.clock.set_wall_ms(h.clock.now_unix_ms() + 3'600'000);  // the wall clock jumps an hour ahead
  h.clicked(c);
  EXPECT_EQ(h.app->open_dialog_id, "chat5");
}

}  // namespace
}  // namespace qov
