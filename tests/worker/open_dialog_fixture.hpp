/*
 * Scripts the portal's replies before the worker starts, opens the dialog, then clears the
 * recorded requests so a test's checks start from its own traffic.
 */
#pragma once
// A signed-in worker with dialog "chat5" (chat 5) open at `generation`, its portal quiet.
#include <gtest/gtest.h>

#include <vector>

#include "cache/messages.hpp"
#include "support/worker_harness.hpp"

namespace qov::test {

struct OpenDialog : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_team_chat();
    h.portal.script(
        "im.v2.Chat.Message.list",
        ScriptedReply::result(message_page_json({{100, 5, "привет", WorkerHarness::kStartMs, 5}})));
    h.start(h.tokens());
    // Kept in the field so a test can reuse the generation the dialog was opened with.
    generation = h.generation.bump();
    h.dispatch(cmd::EnterDialog{"chat5", generation});
    h.events();
    h.portal.clear_requests();
  }
  bool cached(std::int64_t message_id) {
    auto m = load_messages(h.cache(), "chat5", 500);
    // A failed load also gives false, so false alone does not prove the message is absent.
    if (!m) return false;
    for (const ChatMessage& x : *m)
      if (x.id == message_id) return true;
    return false;
  }
  WorkerHarness h;
  std::uint64_t generation = 0;
};

}  // namespace qov::test
