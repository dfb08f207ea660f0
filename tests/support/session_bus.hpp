#pragma once
// Tests that need a D-Bus session bus of their own run under tests/support/run_with_session_bus.sh,
// which sets QOV_TEST_SESSION_BUS=1 inside a private dbus-run-session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#define QOV_REQUIRE_TEST_SESSION_BUS()                                                             \
  do {                                                                                             \
    const char* v = std::getenv("QOV_TEST_SESSION_BUS");                                           \
    if (v == nullptr || std::string_view(v) != "1")                                                \
      GTEST_SKIP() << "no private session bus: run through tests/support/run_with_session_bus.sh"; \
  } while (0)
