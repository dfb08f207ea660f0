#pragma once
// The central OAuth token endpoint: code exchange, refresh and reading its replies.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/oauth_error.hpp"
#include "auth/token_set.hpp"
#include "config/oauth_config.hpp"
#include "transport/http_transport.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::string_view oauth_token_endpoint = "https://oauth.telvara.cloud/oauth/token/";

// Where the token requests go and which clock stamps the replies (tests point both elsewhere).
struct TokenEndpoint {
  std::string url{oauth_token_endpoint};
  const Clock* clock = &system_clock();
};

// The request URLs carry the client secret and the code or refresh token: never log them.
std::expected<TokenSet, OAuthError> exchange_code(const OAuthConfig& config, HttpTransport& transport,
                                                  std::string_view code, const TokenEndpoint& endpoint = {});
std::expected<TokenSet, OAuthError> refresh_tokens(const OAuthConfig& config, HttpTransport& transport,
                                                   const TokenSet& current,
                                                   const TokenEndpoint& endpoint = {});

std::expected<nlohmann::json, OAuthError> fetch_token_reply(HttpTransport& transport, std::string_view url);

std::expected<TokenSet, OAuthError> parse_token_reply(std::string_view portal, std::int64_t default_user_id,
                                                      const nlohmann::json& reply,
                                                      const Clock& clock = system_clock());

}  // namespace qov
