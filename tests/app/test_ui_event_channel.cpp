/*
 * Checks the hand-over of worker events to the UI: senders post into a channel, one receiver waits
 * in a shared slot until it is taken, and a stream drains it into a vector of messages.
 */
#include <gtest/gtest.h>

#include "app/ui_event_channel.hpp"

namespace qov {
namespace {

TEST(UiEventChannel, SecondTakeYieldsNothingWhileTheFirstStreamKeepsReceiving) {
  auto [tx, rx] = make_ui_event_channel();
  put_ui_event_receiver(std::move(rx));
  UiEventStream first = take_ui_event_receiver();
  // The slot is already empty, so this stream gets no events, yet it reports Open and not Ended.
  UiEventStream second = take_ui_event_receiver();
  ASSERT_TRUE(post_worker_event(tx, ev::ConnectionStatus{"нет связи", false}));
  worker_event_poster(tx)(ev::SessionExpired{"x"});
  std::vector<UiMessage> got;
  EXPECT_EQ(second(got), ui::StreamStatus::Open);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(first(got), ui::StreamStatus::Open);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(ui_message_code(got[0]), 29u);
  EXPECT_EQ(ui_message_code(got[1]), 31u);
}

TEST(UiEventChannel, StreamEndsWhenEverySenderIsGoneAndThenRefusesSends) {
  auto [tx, rx] = make_ui_event_channel();
  UiEventStream stream = ui_event_stream(std::move(rx));
  UiEventSender keep = tx;
  ASSERT_TRUE(post_worker_event(tx, ev::ReadAllProgress{1, 2}));
  // Both senders must go: with keep alive the stream would stay Open. The event posted before is
  // still delivered, together with Ended.
  tx = UiEventSender();
  keep = UiEventSender();
  std::vector<UiMessage> got;
  EXPECT_EQ(stream(got), ui::StreamStatus::Ended);
  EXPECT_EQ(got.size(), 1u);
}

TEST(UiEventChannel, APutReplacesAnUntakenReceiver) {
  auto [tx1, rx1] = make_ui_event_channel();
  auto [tx2, rx2] = make_ui_event_channel();
  put_ui_event_receiver(std::move(rx1));
  put_ui_event_receiver(std::move(rx2));
  EXPECT_FALSE(post_worker_event(tx1, ev::ReadAllProgress{}));  // the first receiver was dropped
  UiEventStream s = take_ui_event_receiver();
  ASSERT_TRUE(post_worker_event(tx2, ev::ReadAllProgress{}));
  std::vector<UiMessage> got;
  s(got);
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace qov
