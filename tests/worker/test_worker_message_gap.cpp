// Bursts of messages never leave a hole in the open dialog: 120, 800 and 5 000 messages arriving in
// one round, across a window reconciliation, and while the client was closed, against a portal that
// pages a real history.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "cache/messages.hpp"
#include "support/worker_harness.hpp"
#include "worker/message_gap.hpp"
#include "worker/periodic_sync.hpp"

namespace qov::test {
namespace {

using std::chrono::seconds;

// Dialog chat5 (chat 5) whose messages are the ids 1..newest, paged as the portal pages them.
class History {
 public:
  explicit History(FakePortal& portal) {
    portal.route("*", "/rest/im.v2.Chat.Message.list.json", [this](const RecordedRequest& r) {
      return page(r, [&](std::int64_t newest, std::int64_t limit) {
        return span(newest - limit + 1, newest, newest);
      });
    });
    portal.route("*", "/rest/im.v2.Chat.Message.tail.json", [this](const RecordedRequest& r) {
      const std::int64_t after = number(r, "filter[lastId]");
      return page(
          r, [&](std::int64_t newest, std::int64_t limit) { return span(after + 1, after + limit, newest); });
    });
    portal.route("*", "/rest/im.dialog.messages.get.json", [this](const RecordedRequest& r) {
      return page(r, [&](std::int64_t newest, std::int64_t limit) {
        if (r.form_value("FIRST_ID")) {
          const std::int64_t after = number(r, "FIRST_ID");
          return span(after + 1, after + limit, newest);
        }
        const std::int64_t before = std::min(number(r, "LAST_ID"), newest + 1);
        return span(before - limit, before - 1, newest);
      });
    });
  }
  void grow_to(std::int64_t newest) {
    std::lock_guard lock(mu_);
    newest_ = newest;
  }

 private:
  static std::int64_t number(const RecordedRequest& r, std::string_view name) {
    auto v = r.form_value(name);
    return v ? std::stoll(*v) : 0;
  }
  struct Span {
    std::int64_t first, last;
    bool more;
  };
  static Span span(std::int64_t first, std::int64_t last, std::int64_t newest) {
    first = std::max<std::int64_t>(first, 1);
    const bool more = last < newest;
    return {first, std::min(last, newest), more};
  }
  template <class F>
  ScriptedReply page(const RecordedRequest& r, F pick) {
    std::int64_t newest;
    {
      std::lock_guard lock(mu_);
      newest = newest_;
    }
    const auto limit_text = r.form_value("limit") ? r.form_value("limit") : r.form_value("LIMIT");
    const std::int64_t limit = limit_text ? std::stoll(*limit_text) : 50;
    const Span s = pick(newest, limit);
    std::vector<MessageSpec> messages;
    for (std::int64_t id = s.first; id <= s.last; ++id)
      messages.emplace_back(id, 5, "сообщение " + std::to_string(id), WorkerHarness::kStartMs + id, 5);
    return ScriptedReply::result(message_page_json(messages, {}, s.more));
  }
  std::mutex mu_;
  std::int64_t newest_ = 50;
};

struct Burst : ::testing::TestWithParam<std::int64_t> {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_team_chat();
    TokenSet tokens = h.tokens();
    tokens.expires_at += 86'400;
    h.store_tokens(tokens);
    h.start(tokens);
    h.dispatch(cmd::EnterDialog{"chat5", h.generation.bump()});
    ASSERT_EQ(cached_ids().size(), 50u);
  }
  std::vector<std::int64_t> cached_ids() {
    auto m = load_messages(h.cache(), "chat5", 100'000);
    std::vector<std::int64_t> ids;
    if (m)
      for (const ChatMessage& x : *m) ids.push_back(x.id);
    std::ranges::sort(ids);
    return ids;
  }
  static std::vector<std::int64_t> all_up_to(std::int64_t newest) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= newest; ++id) ids.push_back(id);
    return ids;
  }
  bool gap_open() {
    auto gap = load_message_gap(h.cache(), "chat5");
    return gap && gap->has_value();
  }
  // Rounds every 2 s until the hole is closed; the number of rounds it took.
  int rounds_until_closed(int limit = 200) {
    int n = 0;
    while (gap_open() && n < limit) {
      h.advance(seconds(2));
      h.sync();
      ++n;
    }
    return n;
  }
  // The newest id the GUI was given so far.
  std::int64_t newest_posted() {
    std::int64_t newest = 0;
    for (const auto& merged : events_of<ev::MessagesMerged>(h.events()))
      for (const ChatMessage& m : merged.messages) newest = std::max(newest, m.id);
    return newest;
  }
  WorkerHarness h;
  History history{h.portal};
};

TEST_P(Burst, ArrivingInOneRoundShowsTheNewestAtOnceAndFetchesEveryMessage) {
  const std::int64_t newest = 50 + GetParam();
  history.grow_to(newest);
  h.events();
  h.advance(seconds(2));
  h.sync();
  EXPECT_EQ(newest_posted(), newest) << "the newest messages are shown in the first round";
  rounds_until_closed();
  EXPECT_FALSE(gap_open());
  EXPECT_EQ(cached_ids(), all_up_to(newest));
}

TEST_P(Burst, ArrivingJustBeforeAReconciliationLeavesNoHole) {
  const std::int64_t newest = 50 + GetParam();
  history.grow_to(newest);
  h.advance(seconds(25));
  h.state().timers.new_messages = h.state().now_mono_ms();  // only the window step is due
  h.sync();
  ASSERT_EQ(cached_ids().back(), newest) << "the reconciliation stored the newest window";
  rounds_until_closed();
  EXPECT_EQ(cached_ids(), all_up_to(newest));
}

TEST_P(Burst, ArrivingWhileTheClientIsClosedReachesEveryMessage) {
  const std::int64_t newest = 50 + GetParam();
  h.stop();
  history.grow_to(newest);
  h.start(h.tokens(), "chat5");  // the stored session enters the last open dialog
  ASSERT_EQ(cached_ids().back(), newest);
  rounds_until_closed();
  EXPECT_EQ(cached_ids(), all_up_to(newest));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Burst, ::testing::Values(120, 800, 5000));

TEST(MessageGap, WindowsOpenWidenNarrowAndCloseTheHole) {
  using G = std::optional<MessageGap>;
  struct Case {
    G before;
    std::int64_t cached_newest, window_oldest;
    bool full;
    G after;
  };
  const Case cases[] = {
      {std::nullopt, 50, 121, true, MessageGap{50, 121}},          // a full window above the cache
      {std::nullopt, 50, 40, true, std::nullopt},                  // overlapping: nothing missing
      {std::nullopt, 0, 121, true, std::nullopt},                  // nothing cached: nothing to join
      {std::nullopt, 50, 121, false, std::nullopt},                // short window: the whole dialog
      {MessageGap{50, 121}, 170, 300, true, MessageGap{50, 300}},  // a second jump widens
      {MessageGap{50, 121}, 170, 150, true, MessageGap{50, 121}},  // inside the newer block
      {MessageGap{50, 121}, 170, 100, true, MessageGap{50, 100}},  // reaching into the hole
      {MessageGap{50, 121}, 170, 30, true, std::nullopt},          // reaching below it
      {MessageGap{50, 121}, 170, 100, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gap_after_window(c.before, c.cached_newest, c.window_oldest, c.full), c.after)
        << c.cached_newest << " " << c.window_oldest;
}

}  // namespace
}  // namespace qov::test
