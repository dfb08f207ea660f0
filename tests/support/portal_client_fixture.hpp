#pragma once
// A PortalClient wired to a fake portal, for tests of REST wrappers and of the worker:
//
//   FakePortal portal;
//   PortalClientFixture f(portal);           // tokens valid for an hour, session file in a temp folder
//   portal.script("im.user.get", ScriptedReply::result(R"({"id":7})"));
//   auto r = call_method(f.client(), "im.user.get", nlohmann::json::object());
//
// The clock is a ManualClock (retry sleeps return at once and are counted); the token endpoint is
// the portal's "/oauth/token/"; the session file is sealed with a key in the same temp folder.
#include <memory>

#include "api/portal_client.hpp"
#include "support/fake_portal.hpp"
#include "support/temp_dir.hpp"

namespace qov::test {

class PortalClientFixture {
 public:
  static constexpr std::int64_t kStartMs = 1'700'000'000'000;

  explicit PortalClientFixture(const FakePortal& portal, bool paced = false);

  PortalClient& client() { return *client_; }
  // Replaces the client with one holding `tokens` (same settings, store and clock).
  PortalClient& reset(TokenSet tokens);
  // Tokens as a fresh sign-in would give them: user 7, one hour left, no client endpoint.
  TokenSet fresh_tokens() const;

  const FakePortal& portal;
  TempDir dir{"qov-client"};
  ManualClock clock{kStartMs};
  SecretboxSessionCipher cipher;
  TokenStoreBackends backends;
  OAuthConfig config;
  TokenStore store;

 private:
  bool paced_;
  std::unique_ptr<PortalClient> client_;
};

}  // namespace qov::test
