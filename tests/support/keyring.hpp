#pragma once
// Tests that talk to the Secret Service run under tests/support/run_with_keyring.sh, which sets
// QOV_TEST_KEYRING=1 once an unlocked gnome-keyring is up in a private D-Bus session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#define QOV_REQUIRE_TEST_KEYRING()                                                                \
  do {                                                                                            \
    const char* v = std::getenv("QOV_TEST_KEYRING");                                              \
    if (v == nullptr || std::string_view(v) != "1")                                               \
      GTEST_SKIP() << "no private Secret Service: run through tests/support/run_with_keyring.sh"; \
  } while (0)
