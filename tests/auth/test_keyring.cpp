// The credential entry in a real Secret Service (gnome-keyring in a private D-Bus session).
#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/credential_store.hpp"
#include "auth/token_store.hpp"
#include "support/keyring.hpp"
#include "support/temp_dir.hpp"
#include "util/env.hpp"

namespace qov {
namespace {

TokenSet sample_set() {
  return TokenSet{"https://team.example", 3, "a", "r", 10, "e", "m", "s", 11};
}

TEST(SecretService, EntryRoundTripAndNoEntryIsNotAnError) {
  QOV_REQUIRE_TEST_KEYRING();
  const CredentialStore& creds = system_credential_store();
  TokenStore store{"https://team.example", "team.example", std::nullopt};
  TokenStoreBackends b{nullptr, &creds, {}};
  ASSERT_TRUE(clear_tokens(store, b));
  auto empty = load_tokens(store, b);
  ASSERT_TRUE(empty) << format_oauth_error(empty.error());
  EXPECT_EQ(*empty, std::nullopt);
  ASSERT_TRUE(save_tokens(store, sample_set(), b));
  EXPECT_EQ(creds.read("team.example").value(), token_set_to_json(sample_set()));
  EXPECT_EQ(load_tokens(store, b).value(), sample_set());
  TokenSet next = sample_set();
  next.access_token = "b";
  ASSERT_TRUE(save_tokens(store, next, b));
  EXPECT_EQ(load_tokens(store, b).value(), next);
  // Accounts do not see each other's entries.
  EXPECT_EQ(creds.read("other.example").value(), std::nullopt);
  ASSERT_TRUE(clear_tokens(store, b));
  EXPECT_EQ(load_tokens(store, b).value(), std::nullopt);
  EXPECT_TRUE(clear_tokens(store, b));
}

TEST(SecretService, AutomaticChoiceProbesTheRunningServiceAndPicksTheEntry) {
  QOV_REQUIRE_TEST_KEYRING();
  test::TempDir dir;
  MapEnv env;
  OAuthConfig config;
  config.portal = "https://probe.example";
  TokenStore s = choose_token_store(
      config, TokenStoreContext{&env, std::nullopt, dir.path(), &system_credential_store()});
  EXPECT_FALSE(s.file.has_value());
}

// The start-up reads the entry once: the probe's read is the value the following read gives.
TEST(SecretService, TheReadAfterTheProbeIsTheProbesOwn) {
  QOV_REQUIRE_TEST_KEYRING();
  const CredentialStore& creds = system_credential_store();
  ASSERT_TRUE(creds.write("probe-once.example", "first"));
  ASSERT_TRUE(creds.answers("probe-once.example", kCredentialProbeWait));
  // Changed behind the store's back: a read that asked the service again would see it. secret-tool's
  // item is not ours (it lacks our schema's name), so it would stand beside ours and a lookup could
  // return either: ours is deleted first, and the stray one after the reads.
  const char* const clear = "secret-tool clear service QovZura.oauth username probe-once.example";
  ASSERT_EQ(std::system(clear), 0);
  ASSERT_EQ(std::system("printf second | secret-tool store --label=x service QovZura.oauth username "
                        "probe-once.example"),
            0);
  EXPECT_EQ(creds.read("probe-once.example").value(), "first");
  EXPECT_EQ(creds.read("probe-once.example").value(), "second") << "later reads ask the service";
  ASSERT_EQ(std::system(clear), 0);
  ASSERT_TRUE(creds.answers("probe-once.example", kCredentialProbeWait));
  ASSERT_TRUE(creds.write("probe-once.example", "third"));
  EXPECT_EQ(creds.read("probe-once.example").value(), "third") << "a write drops the probe's value";
  EXPECT_TRUE(creds.remove("probe-once.example"));
}

}  // namespace
}  // namespace qov
