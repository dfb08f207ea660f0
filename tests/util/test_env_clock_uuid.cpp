/*
 * Checks the seams to the surroundings of the process: environment variables, time, random
 * identifiers and the path of the running binary. The map and the manual clock stand in for the
 * system where a test needs fixed values.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/clock.hpp"
#include "util/env.hpp"
#include "util/exe_path.hpp"
#include "util/uuid.hpp"

using namespace qov;

TEST(Env, a_variable_counts_only_when_valid_utf8) {
  MapEnv env({{"A", "значение"}, {"BAD", "\xFF"}, {"EMPTY", ""}});
  EXPECT_EQ(env.get("A"), "значение");
  EXPECT_EQ(env.get("BAD"), std::nullopt);
  EXPECT_TRUE(env.is_set("BAD"));
  EXPECT_EQ(env.get("EMPTY"), "");
  EXPECT_EQ(env.get("MISSING"), std::nullopt);
  // These two bytes are an overlong form of '/', which UTF-8 forbids; here they pass through the
  // real environment.
  setenv("QOV_TEST_ENV_BAD", "\xC0\xAF", 1);
  EXPECT_EQ(system_env().get("QOV_TEST_ENV_BAD"), std::nullopt);
  unsetenv("QOV_TEST_ENV_BAD");
}

TEST(Clock, manual_clock_advances_on_sleep_only) {
  ManualClock clock(5'000);
  auto m0 = clock.monotonic();
  clock.sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.now_unix_ms(), 6'500);
  EXPECT_EQ(clock.now_unix_secs(), 6);
  EXPECT_EQ(clock.monotonic() - m0, std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.slept_ms(), 1500);
  clock.set_wall_ms(-1);
  // One millisecond before the epoch belongs to second -1; division that truncates would give 0.
  EXPECT_EQ(clock.now_unix_secs(), -1);
}

TEST(Uuid, version_4_form_and_distinct) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto u = uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ExePath, names_the_running_test_binary) {
  auto exe = current_exe();
  ASSERT_TRUE(exe.has_value());
  // Renaming the test executable breaks this check.
  EXPECT_EQ(exe->filename(), "test_util_seams");
  EXPECT_EQ(current_exe_dir(), exe->parent_path());
}
