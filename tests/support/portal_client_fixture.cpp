/*
 * Builds a PortalClient wired to a FakePortal, using the fixture's clock, cipher and temporary
 * folder. The constructor fills in backends, config and store first, because reset() reads them to
 * create the client.
 */
#include "support/portal_client_fixture.hpp"

namespace qov::test {

PortalClientFixture::PortalClientFixture(const FakePortal& p, bool paced)
    : portal(p), cipher(dir / "session.key"), paced_(paced) {
  backends.cipher = &cipher;
  backends.uuid = [] { return uuid_v4(); };
  config.portal = portal.base_url();
  config.client_id = "test.client";
  config.client_secret = "test-secret";
  config.redirect_uri = std::string(kDefaultRedirectUri);
  store = TokenStore{config.portal, portal_host_key(config.portal), dir / "accounts" / "tokens.dpapi"};
  reset(fresh_tokens());
}

TokenSet PortalClientFixture::fresh_tokens() const {
  // Expiry is in seconds while kStartMs is in milliseconds, hence the division; the token lasts
  // 3600 seconds from the start time.
  return TokenSet{config.portal, 7,    "test-access", "test-refresh", kStartMs / 1000 + 3600, "",
                  "1",           "im", kStartMs};
}

PortalClient& PortalClientFixture::reset(TokenSet tokens) {
  PortalSeams seams{&clock, portal.token_url(), backends};
  auto transport = std::make_unique<HttpTransport>(paced_, HttpAgentOptions{portal.ca_file()}, clock);
  // Replaces the previous client, so references returned by earlier calls must not be used
  // afterwards.
  client_ = std::make_unique<PortalClient>(config, store, std::move(transport), std::move(tokens), seams);
  return *client_;
}

}  // namespace qov::test
