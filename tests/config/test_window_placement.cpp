/*
 * Covers where the window opens: listing and numbering monitors, reading and writing window.pos,
 * choosing a placement from several sources, and moving the window. A fake display supplies
 * monitors and a window rectangle and records the moves, so no real screen is needed. Monitor
 * numbers are positions, counted from 1, in the list sorted by left and then top edge. Choosing
 * and applying are separate steps: the first returns a placement or nothing, and the second turns
 * it into coordinates and one move, or a message.
 */
#include "config/window_placement.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Returns whatever the test has set, ignores the window handle, and keeps each move in order so
// tests can also prove that none happened.
class FakeDisplay final : public DisplayBackend {
 public:
  std::vector<MonitorInfo> monitors;
  std::optional<WindowRect> rect = WindowRect{0, 0, 800, 600};
  std::vector<ScreenPoint> moves;

  std::vector<MonitorInfo> enumerate_monitors() override { return monitors; }
  std::optional<WindowRect> window_rect(NativeWindow) override { return rect; }
  void move_window(NativeWindow, std::int32_t x, std::int32_t y) override { moves.push_back({x, y}); }
};

// The address of a static gives a handle that is not null and stays valid; the fake never looks
// behind it.
NativeWindow some_window() {
  static int w;
  return &w;
}

// The position after sorting is the monitor's number, so ties must not change places between runs.
// Both monitors at 0, 0 therefore keep the order in which they were enumerated, and the two at
// 1920 are ordered by their top edge.
TEST(ListMonitors, sorted_by_left_then_top_stable_for_ties) {
  FakeDisplay d;
  d.monitors = {{0, 0, 1920, 1080, true},
                {-1280, 100, 0, 1124, false},
                {1920, 500, 3000, 1500, false},
                {1920, 0, 3000, 500, false},
                {0, 0, 10, 10, false}};
  auto sorted = list_monitors(d);
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0].left, -1280);
  EXPECT_TRUE(sorted[1].primary);  // equal left and top keep the enumeration order
  EXPECT_EQ(sorted[2].right, 10);
  EXPECT_EQ(sorted[3].top, 0);
  EXPECT_EQ(sorted[4].top, 500);
}

// Without a primary, or without monitors at all, the primary number falls back to 1. The secondary
// number has no such fallback and is nullopt when every monitor is primary.
TEST(MonitorNumbers, primary_and_first_secondary) {
  const std::vector<MonitorInfo> right_primary{{0, 0, 1920, 1080, false}, {1920, 0, 3840, 1080, true}};
  EXPECT_EQ(primary_monitor_number(right_primary), 2u);
  EXPECT_EQ(first_secondary_monitor_number(right_primary), 1u);
  const std::vector<MonitorInfo> one{{0, 0, 1920, 1080, true}};
  EXPECT_EQ(first_secondary_monitor_number(one), std::nullopt);
  const std::vector<MonitorInfo> all_primary{{0, 0, 1, 1, true}, {1, 0, 2, 1, true}};
  EXPECT_EQ(first_secondary_monitor_number(all_primary), std::nullopt);
  EXPECT_EQ(primary_monitor_number(std::vector<MonitorInfo>{}), 1u);
  const std::vector<MonitorInfo> none_primary{{0, 0, 1, 1, false}, {1, 0, 2, 1, false}};
  EXPECT_EQ(primary_monitor_number(none_primary), 1u);
}

// Monitors side by side share an edge coordinate. Leaving out the right and bottom edges makes
// such a point belong to one of them only.
TEST(PointOnAnyMonitor, right_and_bottom_edges_are_outside) {
  const std::vector<MonitorInfo> one{{0, 0, 1920, 1080, true}};
  EXPECT_TRUE(point_on_any_monitor(one, 0, 0));
  EXPECT_TRUE(point_on_any_monitor(one, 1919, 1079));
  EXPECT_FALSE(point_on_any_monitor(one, 1920, 0));
  EXPECT_FALSE(point_on_any_monitor(one, 0, 1080));
  EXPECT_FALSE(point_on_any_monitor(one, -1, 0));
  EXPECT_FALSE(point_on_any_monitor(std::vector<MonitorInfo>{}, 0, 0));
}

TEST(FormatMonitorList, lines_and_empty_list) {
  EXPECT_EQ(format_monitor_list(std::vector<MonitorInfo>{}), "мониторы: не удалось получить список\n");
  const std::vector<MonitorInfo> two{{-1280, 0, 0, 1024, false}, {0, 0, 1920, 1080, true}};
  // Sizes are differences of edges: 0 minus -1280 gives the width of 1280.
  EXPECT_EQ(format_monitor_list(two),
            "монитор 1: 1280x1024 @ (-1280, 0)\n"
            "монитор 2: 1920x1080 @ (0, 0) (основной)\n");
}

class WindowPosTest : public ::testing::Test {
 protected:
  TempDir dir{"qov-window-pos"};
  const std::vector<MonitorInfo> monitors{{-1920, 0, 0, 1080, false}, {0, 0, 1920, 1080, true}};
  // Writes the text as window.pos and loads it against the fixture's monitors, which cover x from
  // -1920 to 1919.
  std::optional<ScreenPoint> load_text(std::string_view text) {
    write_file(dir / "window.pos", text);
    return load_window_position(dir.path(), monitors);
  }
};

// The first two tokens count and later ones are ignored, but the whole file must be UTF-8, so a
// stray byte after the numbers still rejects it. The point must also lie on a monitor: 1919 1079
// is the last pixel, and 1920 0 is already outside.
TEST_F(WindowPosTest, reads_two_numbers_split_by_any_white_space) {
  using P = std::optional<ScreenPoint>;
  const std::pair<std::string_view, P> cases[] = {
      {"10 20\n", ScreenPoint{10, 20}},
      {"10\n20", ScreenPoint{10, 20}},
      {"  \t10\u00a0\u2003 20 junk after", ScreenPoint{10, 20}},
      {"-1920 +5", ScreenPoint{-1920, 5}},
      {"1919 1079", ScreenPoint{1919, 1079}},
      {"1920 0", std::nullopt},  // right edge of the last monitor is off screen
      {"0 1080", std::nullopt},
      {"-1921 0", std::nullopt},
      {"10", std::nullopt},
      {"", std::nullopt},
      {"10,20", std::nullopt},
      {"x 20", std::nullopt},
      {"10 2147483648", std::nullopt},
      {"99999999999999999999 0", std::nullopt},
      {"10 20\xff", std::nullopt},  // not UTF-8
      {std::string_view("10\0 20", 6), std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(load_text(text), expected) << text;
}

TEST_F(WindowPosTest, missing_file_gives_nothing_and_save_round_trips_negative_values) {
  EXPECT_EQ(load_window_position(dir.path(), monitors), std::nullopt);
  fs::path nested = dir.path() / "not/yet/there";
  // The folders do not exist yet, so the save has to create them.
  ASSERT_TRUE(save_window_position(nested, -1900, 7));
  EXPECT_EQ(read_file(nested / "window.pos"), "-1900 7\n");
  EXPECT_EQ(load_window_position(nested, monitors), (ScreenPoint{-1900, 7}));
  // The new text is shorter than the old one, so a leftover tail would show in the next check.
  ASSERT_TRUE(save_window_position(nested, 5, 6));
  EXPECT_EQ(read_file(nested / "window.pos"), "5 6\n");
}

TEST_F(WindowPosTest, save_reports_a_write_failure) {
  // A folder in the file's place makes the write fail.
  fs::create_directories(dir.path() / "window.pos");
  EXPECT_FALSE(save_window_position(dir.path(), 1, 2));
}

// The monitors are listed right to left, so number 2 is the one at 1920 only after sorting. The
// 800 x 600 window gets x = 1920 + (1920 - 800) / 2 = 2480 and y = (1080 - 600) / 2 = 240. At 2500
// wide the offset would be negative and is held at 0, which keeps the left edge on the monitor.
TEST(ApplyWindowPlacement, centres_on_the_monitor_and_clamps_a_large_window) {
  FakeDisplay d;
  d.monitors = {{1920, 0, 3840, 1080, false}, {0, 0, 1920, 1080, true}};
  std::ostringstream err;
  WindowPlacement on2{WindowPlacement::Monitor{2}};
  EXPECT_EQ(apply_window_placement(d, some_window(), on2, err), (ScreenPoint{2480, 240}));
  d.rect = WindowRect{0, 0, 2500, 700};
  EXPECT_EQ(apply_window_placement(d, some_window(), on2, err), (ScreenPoint{1920, 190}));
  d.rect = std::nullopt;  // size unknown: 1180 x 760
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{1}}, err),
            (ScreenPoint{370, 160}));
  // The rectangle is 0 wide and -5 high and counts as 1 x 1, giving 1919 / 2 = 959 and 1079 / 2 =
  // 539.
  d.rect = WindowRect{10, 10, 10, 5};  // degenerate: at least 1 x 1
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{1}}, err),
            (ScreenPoint{959, 539}));
  EXPECT_EQ(d.moves.size(), 4u);
  EXPECT_EQ(err.str(), "");
}

TEST(ApplyWindowPlacement, odd_differences_round_toward_zero_and_extreme_rectangles_wrap) {
  FakeDisplay d;
  d.monitors = {{-101, -101, 0, 0, false}};
  d.rect = WindowRect{0, 0, 100, 100};
  std::ostringstream err;
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{1}}, err),
            (ScreenPoint{-101, -101}));  // (101 - 100) / 2 == 0
  // This monitor is 2 to the 32nd minus 1 wide, more than a signed 32-bit number holds. What
  // counts is that a position still comes back.
  d.monitors = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true}};
  auto p = apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{1}}, err);
  ASSERT_TRUE(p);
  EXPECT_GE(p->x, INT32_MIN);
}

// A given position is used unchecked, even off screen like -5, 7. A monitor number outside the
// list, 0 included, and a null window lead to nullopt without a move.
TEST(ApplyWindowPlacement, position_moves_as_given_and_out_of_range_monitor_is_reported) {
  FakeDisplay d;
  d.monitors = {{0, 0, 1920, 1080, true}, {1920, 0, 3840, 1080, false}};
  std::ostringstream err;
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Position{-5, 7}}, err),
            (ScreenPoint{-5, 7}));
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{3}}, err),
            std::nullopt);
  EXPECT_EQ(err.str(), "qov-lite: монитор 3 не найден (доступно: 2); окно остаётся на месте\n");
  EXPECT_EQ(apply_window_placement(d, some_window(), WindowPlacement{WindowPlacement::Monitor{0}}, err),
            std::nullopt);
  EXPECT_EQ(apply_window_placement(d, nullptr, WindowPlacement{WindowPlacement::Position{1, 1}}, err),
            std::nullopt);
  // Only the first call moved the window; the refused ones left no trace.
  EXPECT_EQ(d.moves, (std::vector<ScreenPoint>{{-5, 7}}));
}

// The primary is on the right, so it is number 2 and the first secondary is number 1. Tests change
// env and monitors between calls to take sources away one by one.
class ChoosePlacementTest : public ::testing::Test {
 protected:
  std::optional<WindowPlacement> choose(std::vector<std::string> args) {
    return choose_window_placement(args, env, dir.path(), monitors);
  }
  TempDir dir{"qov-placement"};
  MapEnv env;
  std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080, false}, {1920, 0, 3840, 1080, true}};
};

// The sources are tried in turn: --pos, then --monitor or QOV_MONITOR, then the saved position,
// then the first secondary monitor. One that does not parse is passed over, not reported.
TEST_F(ChoosePlacementTest, first_present_source_wins) {
  using P = WindowPlacement::Position;
  using M = WindowPlacement::Monitor;
  write_file(dir / "window.pos", "100 200\n");
  env.set("QOV_MONITOR", "primary");
  EXPECT_EQ(choose({"--pos", "5,6", "--monitor", "1"}), (WindowPlacement{P{5, 6}}));
  // Here --pos takes "--monitor" as its value, which is no position. The argument list is read
  // afresh for --monitor, so its 1 is still found.
  EXPECT_EQ(choose({"--pos", "--monitor", "1"}), (WindowPlacement{M{1}}));
  EXPECT_EQ(choose({"--pos=", "x"}), (WindowPlacement{M{2}}));             // QOV_MONITOR
  EXPECT_EQ(choose({"--monitor", "  "}), (WindowPlacement{P{100, 200}}));  // blank option hides the variable
  env.unset("QOV_MONITOR");
  // 0 is no valid monitor number, so the saved position is next.
  EXPECT_EQ(choose({"--monitor", "0"}), (WindowPlacement{P{100, 200}}));
  write_file(dir / "window.pos", "5000 5000\n");  // no longer on a monitor
  EXPECT_EQ(choose({}), (WindowPlacement{M{1}}));
  // Removes the primary. One monitor remains and the saved point is still off screen, so no source
  // is left and the window is not placed.
  monitors.pop_back();
  EXPECT_EQ(choose({}), std::nullopt);
}

}  // namespace
}  // namespace qov
