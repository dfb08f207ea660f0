// A token refresh whose new set could not be saved (a full disk): the worker keeps trying to save it,
// every round and at exit, so the next start does not send the refresh token the portal replaced.
#include <gtest/gtest.h>

#include "auth/fake_credentials.hpp"
#include "auth/token_store.hpp"
#include "support/worker_harness.hpp"

namespace qov::test {
namespace {

using std::chrono::seconds;

struct UnsavedTokens : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.store.file.reset();
    h.backends.credentials = &credentials;
    h.script_user();
    h.quiet_portal();
    h.portal.script_token("refresh_token",
                          ScriptedReply::json(200, token_reply_json("fresh-access", "fresh-refresh")));
  }
  // Starts with a session that is refreshed by the first call; the store fails `failures` writes.
  void start_expiring(int failures) {
    credentials.failing_writes = failures;
    TokenSet expiring = h.tokens();
    expiring.expires_at = h.clock.now_unix_secs() + 30;
    h.start(expiring);
    ASSERT_EQ(h.portal.token_request_count("refresh_token"), 1u);
  }
  std::optional<std::string> stored_refresh_token() {
    auto stored = load_tokens(h.store, h.backends);
    if (!stored || !*stored) return std::nullopt;
    return (*stored)->refresh_token;
  }
  FakeCredentialStore credentials;
  WorkerHarness h;
};

TEST_F(UnsavedTokens, AStoreThatFailsOnceHasTheRefreshedSessionAfterTheFirstRound) {
  start_expiring(1);  // the start's own round follows the refresh
  EXPECT_EQ(stored_refresh_token(), "fresh-refresh");
  EXPECT_EQ(credentials.failing_writes, 0);
}

TEST_F(UnsavedTokens, ARefreshedSessionTheStoreRefusedIsSavedByTheNextRound) {
  start_expiring(2);  // the refresh's own save and the round right after it fail
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
  h.advance(seconds(10));
  h.sync();
  EXPECT_EQ(stored_refresh_token(), "fresh-refresh");
}

TEST_F(UnsavedTokens, ARefreshedSessionTheStoreRefusedIsSavedAtExit) {
  start_expiring(2);
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
  h.stop();
  EXPECT_EQ(stored_refresh_token(), "fresh-refresh");
}

}  // namespace
}  // namespace qov::test
