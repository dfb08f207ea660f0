#include <gtest/gtest.h>

#include "util/env.hpp"
#include "util/log.hpp"

using namespace qov;
using L = log::Level;

TEST(Log, default_filter_is_warn_and_an_empty_variable_is_used_as_is) {
  log::init_from_env(MapEnv{});
  EXPECT_TRUE(log::enabled("worker", L::Warn));
  EXPECT_FALSE(log::enabled("worker", L::Info));
  MapEnv env;
  env.set("QOV_LOG", "");
  log::init_from_env(env);
  EXPECT_FALSE(log::enabled("worker", L::Warn));
  EXPECT_TRUE(log::enabled("worker", L::Error));
  MapEnv bad;
  bad.set("QOV_LOG", "debug\xFF");
  log::init_from_env(bad);
  EXPECT_TRUE(log::enabled("worker", L::Warn));
  EXPECT_FALSE(log::enabled("worker", L::Info));
}

TEST(Log, target_directives_pick_the_longest_match) {
  log::init("info,cache=debug,cache::sql=off,transport");
  EXPECT_TRUE(log::enabled("worker", L::Info));
  EXPECT_FALSE(log::enabled("worker", L::Debug));
  EXPECT_TRUE(log::enabled("cache", L::Debug));
  EXPECT_TRUE(log::enabled("cache::meta", L::Debug));
  EXPECT_FALSE(log::enabled("cache::sql", L::Error));
  EXPECT_FALSE(log::enabled("cachex", L::Debug));  // a prefix of the name only, not a target
  EXPECT_TRUE(log::enabled("transport", L::Trace));
}

TEST(Log, bad_directives_are_skipped) {
  for (const char* text : {"=", "a=", "=debug", "x=loud", ",,,", "warn,\xFF=info", "a=b=c"}) {
    log::init(text);
    log::warn("test", "still works {}", 1);
  }
  log::init("x=loud,debug");
  EXPECT_TRUE(log::enabled("any", L::Debug));
  EXPECT_FALSE(log::enabled("x", L::Trace));
  log::init("warn");
}
