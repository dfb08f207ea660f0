/*
 * Drives the channel, the one-shot pair, the take-once slot and named thread spawning, mostly
 * across real threads. Ends are moved into a thread's lambda or into a short-lived drop variable,
 * so that the end of that owner closes one side at a known point. Joining a thread before the
 * final check makes sure that its sender is already gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "util/channel.hpp"
#include "util/thread.hpp"

using namespace qov;
using namespace std::chrono_literals;

TEST(Channel, producers_keep_their_own_order_and_receiver_sees_closed_after_last_sender) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int kProducers = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, sender = tx] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(sender.send({p, i}).has_value());
    });
  }
  { auto drop = std::move(tx); }
  // Holds the next index expected from each producer. Only the order within one producer is
  // checked, since the scheduler decides how the four streams interleave.
  std::vector<int> next(kProducers, 0);
  int total = 0;
  // The loop ends only when no sender is left: the copies in the four lambdas and the original tx,
  // dropped above for this reason.
  while (auto v = rx.recv()) {
    ASSERT_EQ(v->second, next[v->first]) << "producer " << v->first;
    ++next[v->first];
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kEach);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, send_hands_the_value_back_once_the_receiver_is_gone) {
  auto [tx, rx] = make_channel<std::string>();
  ASSERT_TRUE(tx.send("queued").has_value());
  { auto drop = std::move(rx); }
  auto r = tx.send("late");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "late");
  EXPECT_FALSE(tx.connected());
}

TEST(Channel, recv_timeout_distinguishes_timeout_from_closed) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.recv_timeout(20ms).status, RecvStatus::Timeout);
  std::thread later([sender = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    (void)sender.send(5);
  });
  auto r = rx.recv_timeout(5s);
  EXPECT_EQ(r.status, RecvStatus::Value);
  EXPECT_EQ(r.value, 5);
  later.join();
  // The joined thread owned the only sender, so this reports Closed instead of running into the
  // timeout.
  EXPECT_EQ(rx.recv_timeout(1s).status, RecvStatus::Closed);
}

TEST(OneShot, delivers_once_and_reports_a_dropped_sender) {
  {
    auto [tx, rx] = make_oneshot<int>();
    std::thread t([s = std::move(tx)]() mutable { EXPECT_TRUE(s.send(42)); });
    EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now() + 5s), 42);
    t.join();
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    // The lambda must own the sender, so that it is dropped unsent when the thread ends.
    std::thread t([s = std::move(tx)]() mutable { (void)s; });
    t.join();
    EXPECT_EQ(rx.wait_for(5s), std::nullopt);
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    // An expired wait does not use up the pair: the send below still succeeds and its value
    // arrives.
    EXPECT_EQ(rx.wait_for(10ms), std::nullopt);  // deadline
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.recv(), 1);
  }
}

TEST(TakeOnceSlot, second_take_is_empty) {
  TakeOnceSlot<std::unique_ptr<int>> slot;
  slot.put(std::make_unique<int>(1));
  slot.put(std::make_unique<int>(2));  // replaces the first
  auto first = slot.take();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(**first, 2);
  EXPECT_FALSE(slot.take().has_value());
}

TEST(SpawnNamed, names_the_thread) {
  std::string seen;
  auto t = spawn_named(
      "qov-test-thread-long-name",
      [&] {
        char buf[32] = {};
        // Linux keeps 15 characters of a thread name plus the terminator, so the long name is
        // expected cut after "qov-test-thread".
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = buf;
      },
      "spawn qov-test");
  t.join();
  EXPECT_EQ(seen, "qov-test-thread");
}

TEST(Channel, has_waiting_tells_of_a_queued_value_without_taking_it) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.has_waiting());
  ASSERT_TRUE(tx.send(4).has_value());
  std::atomic<bool> seen{false};
  std::thread other([&, &r = rx] { seen = r.has_waiting(); });
  // The join orders the other thread's look before the checks below.
  other.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(rx.has_waiting());
  EXPECT_EQ(rx.try_recv().value, 4);
  EXPECT_FALSE(rx.has_waiting());
}
