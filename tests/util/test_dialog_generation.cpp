/*
 * Checks that copies of a generation share one atomic counter, whether it is made inside or handed
 * in, and that bumps from several threads all count.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/dialog_generation.hpp"

namespace qov {
namespace {

TEST(DialogGeneration, CopiesShareOneCounterSoAHolderSeesEverySwitch) {
  DialogGeneration gui;
  DialogGeneration worker = gui;
  EXPECT_EQ(worker.current(), 0u);
  EXPECT_EQ(gui.bump(), 1u);
  EXPECT_TRUE(worker.is_current(1));
  EXPECT_FALSE(worker.is_current(0));
}

TEST(DialogGeneration, ACounterHandedInIsTheOneEveryCopySees) {
  // Starting at 7 shows that bump works on this very counter: 8 is read back through raw.
  auto raw = std::make_shared<std::atomic<std::uint64_t>>(7);
  DialogGeneration g(raw);
  g.bump();
  EXPECT_EQ(raw->load(), 8u);
  EXPECT_EQ(g.shared(), raw);
  EXPECT_EQ(DialogGeneration(nullptr).current(), 0u);
}

TEST(DialogGeneration, ConcurrentBumpsAreNeverLost) {
  DialogGeneration g;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own copy of g, yet all 4 x 1000 bumps must land in one counter.
    threads.emplace_back([g] {
      for (int i = 0; i < 1000; ++i) g.bump();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g.current(), 4000u);
}

}  // namespace
}  // namespace qov
