/*
 * Checks how ClickRouter turns tray balloon events into posted clicks. Each test arms a click for
 * a dialog and an icon id, feeds in events for that id or another, and looks at what reached the
 * sink and at pending(). Time comes from a manual clock, so deadlines can be compared exactly.
 */
#include <gtest/gtest.h>

#include "notify/click_router.hpp"

namespace qov {
namespace {

// The sink captures this, so a Fixture must stay where it was built. clock and clicks come before
// router because members are built in that order and destroyed in reverse.
struct Fixture {
  ManualClock clock;
  std::vector<NotificationClick> clicks;
  ClickRouter router{7, [this](NotificationClick c) { clicks.push_back(std::move(c)); }, clock};
};

TEST(ClickRouter, a_click_on_the_pending_balloon_is_posted_once_with_its_deadline) {
  Fixture f;
  f.router.arm_click("chat1", 2);
  // Read right after arming with no advance between, so it equals the time from which the deadline
  // is counted.
  const auto shown = f.clock.monotonic();
  f.router.on_balloon_event(2, BalloonEvent::Clicked);
  f.router.on_balloon_event(2, BalloonEvent::Clicked);
  ASSERT_EQ(f.clicks.size(), 1u);
  EXPECT_EQ(f.clicks[0].dialog_id, "chat1");
  EXPECT_EQ(f.clicks[0].deadline, shown + std::chrono::seconds(60));
  EXPECT_EQ(f.clicks[0].own_user_id, 7u);
  EXPECT_FALSE(f.clicks[0].consumed->load());
  EXPECT_FALSE(f.clicks[0].token.expired());
  EXPECT_FALSE(f.router.pending());
}

TEST(ClickRouter, reports_about_another_icon_and_mouse_movement_leave_the_click_pending) {
  Fixture f;
  f.router.arm_click("chat1", 5);
  f.router.on_balloon_event(4, BalloonEvent::Clicked);
  f.router.on_balloon_event(4, BalloonEvent::Hidden);
  f.router.on_balloon_event(5, BalloonEvent::Other);
  EXPECT_TRUE(f.clicks.empty());
  ASSERT_TRUE(f.router.pending());
  f.router.on_balloon_event(5, BalloonEvent::Clicked);
  EXPECT_EQ(f.clicks.size(), 1u);
}

TEST(ClickRouter, a_hidden_or_timed_out_balloon_drops_its_click) {
  for (BalloonEvent gone : {BalloonEvent::Hidden, BalloonEvent::TimedOut}) {
    Fixture f;
    f.router.arm_click("chat1", 3);
    f.router.on_balloon_event(3, gone);
    f.router.on_balloon_event(3, BalloonEvent::Clicked);
    EXPECT_TRUE(f.clicks.empty());
    EXPECT_FALSE(f.router.pending());
  }
}

TEST(ClickRouter, a_newer_balloon_kills_the_older_token_and_replaces_its_click) {
  Fixture f;
  f.router.arm_click("chat1", 2);
  f.router.on_balloon_event(2, BalloonEvent::Clicked);  // queued towards the GUI
  ASSERT_EQ(f.clicks.size(), 1u);
  f.router.arm_click("chat2", 3);
  // Arming again expires the token of a click that was already posted, so its receiver can tell
  // that it is outdated.
  EXPECT_TRUE(f.clicks[0].token.expired());
  f.router.on_balloon_event(2, BalloonEvent::Clicked);
  EXPECT_EQ(f.clicks.size(), 1u);
  f.router.on_balloon_event(3, BalloonEvent::Clicked);
  ASSERT_EQ(f.clicks.size(), 2u);
  EXPECT_EQ(f.clicks[1].dialog_id, "chat2");
  // The flags are compared as pointers: each click has its own, so consuming one leaves the other
  // untouched.
  EXPECT_NE(f.clicks[0].consumed, f.clicks[1].consumed);
}

TEST(ClickRouter, the_deadline_is_counted_from_the_balloon_not_from_the_click) {
  Fixture f;
  f.router.arm_click("chat1", 2);
  const auto shown = f.clock.monotonic();
  // One second past the 60 second limit; a deadline counted from the click would still lie ahead.
  f.clock.advance(std::chrono::seconds(61));
  f.router.on_balloon_event(2, BalloonEvent::Clicked);
  ASSERT_EQ(f.clicks.size(), 1u);
  // Posted all the same; the GUI sees that it is past its deadline.
  EXPECT_LT(f.clicks[0].deadline, f.clock.monotonic());
  EXPECT_EQ(f.clicks[0].deadline, shown + std::chrono::seconds(60));
}

TEST(ClickRouter, discarding_and_a_missing_sink_drop_the_click_quietly) {
  Fixture f;
  f.router.arm_click("chat1", 2);
  f.router.discard_click();
  f.router.on_balloon_event(2, BalloonEvent::Clicked);
  EXPECT_TRUE(f.clicks.empty());

  ManualClock clock;
  // An empty sink: the click has nowhere to go but must still leave the pending slot.
  ClickRouter without_sink(7, {}, clock);
  without_sink.arm_click("chat1", 2);
  without_sink.on_balloon_event(2, BalloonEvent::Clicked);
  EXPECT_FALSE(without_sink.pending());
}

}  // namespace
}  // namespace qov
