// A token request is never sent twice by the HTTP client: a refresh token the portal has already
// rotated would come back as invalid_grant and sign the user out.
#include <gtest/gtest.h>

#include "api/portal_client.hpp"
#include "support/fake_portal.hpp"
#include "support/portal_client_fixture.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::PortalClientFixture;
using test::ScriptedReply;

TEST(TokenRequestOnce, RefreshOnAReusedConnectionThatDropsIsSentOnceAndTheSessionIsKept) {
  FakePortal portal;
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalClientFixture f(portal);
  ASSERT_TRUE(save_tokens(f.store, f.fresh_tokens(), f.backends));
  // The 401 leaves its connection open; the refresh goes out on it, and the portal closes it
  // without a reply once.
  portal.script("im.user.get", ScriptedReply::json(401, "Unauthorized"));
  portal.script_token("refresh_token", ScriptedReply::dropped());
  portal.script_token("refresh_token", ScriptedReply::json(200, test::token_reply_json("T2", "R2")));
  auto r = call_method(f.client(), "im.user.get", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network) << format_api_error(r.error());
  EXPECT_EQ(portal.token_request_count("refresh_token"), 1u);
  EXPECT_EQ(portal.requests_for("im.user.get").size(), 1u);
  EXPECT_EQ(load_tokens(f.store, f.backends).value(), f.fresh_tokens());

  // The next call refreshes afresh (the rejected token was marked expired) and uses the new token.
  portal.script("im.user.get", ScriptedReply::result(R"({"id":7})"));
  auto again = call_method(f.client(), "im.user.get", nlohmann::json::object());
  ASSERT_TRUE(again) << format_api_error(again.error());
  EXPECT_EQ(portal.token_request_count("refresh_token"), 2u);
  EXPECT_EQ(portal.requests_for("im.user.get").back().form_value("auth"), "T2");
}

}  // namespace
}  // namespace qov
