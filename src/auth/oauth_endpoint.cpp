/*
 * Trades an authorization code or a refresh token for a TokenSet with a single GET request. Both
 * entry points build a parameter list and pass it to `request`, which runs `fetch_token_reply`
 * (transport, JSON and server errors) and then `parse_token_reply` (required fields, defaults,
 * time stamps). The first step that fails ends the chain, and its OAuthError reaches the caller
 * unchanged. No state is kept between calls: the new set is only returned, so storing it is up to
 * the caller.
 */
#include "auth/oauth_endpoint.hpp"

#include <fmt/format.h>

#include <limits>

#include "auth/json_reply.hpp"
#include "util/url.hpp"

namespace qov {
namespace {

// Gives none for a missing key, a string such as "3600" and a float such as 3600.0, so the
// caller's fallback applies to all of them.
std::optional<std::int64_t> i64_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  // is_number_integer() is true for unsigned values too, so this branch has to come first:
  // 9223372036854775808 is turned away here, while the plain read below would wrap it to a
  // negative number.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A missing key, a value of another type and an empty string all look the same to the caller.
std::string string_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Only operands of the same sign can overflow, so the sign of `b` alone tells which end to clamp
  // to: 1700000000 plus INT64_MAX gives INT64_MAX, not a negative time that would count as long
  // expired.
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::expected<TokenSet, OAuthError> request(const OAuthConfig& config, HttpTransport& transport,
                                            std::vector<std::pair<std::string, std::string>> params,
                                            std::int64_t default_user_id, const TokenEndpoint& endpoint) {
  // The "?" is added here, so endpoint.url has to come without a query of its own.
  std::string url = endpoint.url + "?" + form_urlencode(params);
  auto reply = fetch_token_reply(transport, url);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return parse_token_reply(config.portal, default_user_id, *reply, *endpoint.clock);
}

}  // namespace

std::expected<TokenSet, OAuthError> exchange_code(const OAuthConfig& config, HttpTransport& transport,
                                                  std::string_view code, const TokenEndpoint& endpoint) {
  // No user is known before the first exchange, so user_id stays 0 unless the reply names one.
  return request(config, transport,
                 {{"grant_type", "authorization_code"},
                  {"client_id", config.client_id},
                  {"client_secret", config.client_secret},
                  {"code", std::string(code)}},
                 0, endpoint);
}

std::expected<TokenSet, OAuthError> refresh_tokens(const OAuthConfig& config, HttpTransport& transport,
                                                   const TokenSet& current, const TokenEndpoint& endpoint) {
  // The known user id is the fallback, so a reply without user_id does not lose it. The portal of
  // the new set comes from `config`, not from `current`.
  return request(config, transport,
                 {{"grant_type", "refresh_token"},
                  {"client_id", config.client_id},
                  {"client_secret", config.client_secret},
                  {"refresh_token", current.refresh_token}},
                 current.user_id, endpoint);
}

std::expected<nlohmann::json, OAuthError> fetch_token_reply(HttpTransport& transport, std::string_view url) {
  // Never sent twice by the HTTP client: a code is used up by its first exchange, and a refresh
  // token the portal already rotated would come back as invalid_grant and sign the user out.
  auto reply = http_get_json(transport, url, Resend::Never);
  if (!reply) {
    std::string text = format_transport_error(reply.error());
    return std::unexpected(reply.error().silent ? OAuthError::silent(std::move(text))
                                                : OAuthError::network(std::move(text)));
  }
  // The body is read before the status is judged: HTTP 400 with {"error":"invalid_grant"} has to
  // become a Server error with that code, not a bare "HTTP 400".
  auto value = parse_json_reply(reply->body);
  if (!value)
    return std::unexpected(OAuthError::parse(fmt::format("HTTP {}: {}", reply->status, value.error())));
  if (value->is_object()) {
    // A string "error" wins even over status 200; one of another type is ignored and the status
    // decides.
    auto err = value->find("error");
    if (err != value->end() && err->is_string())
      return std::unexpected(
          OAuthError::server(err->get<std::string>(), string_member(*value, "error_description")));
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(OAuthError::parse(fmt::format("HTTP {} от OAuth-сервера", reply->status)));
  return std::move(*value);
}

std::expected<TokenSet, OAuthError> parse_token_reply(std::string_view portal, std::int64_t default_user_id,
                                                      const nlohmann::json& reply, const Clock& clock) {
  static const nlohmann::json empty = nlohmann::json::object();
  // An array or a scalar is read as an empty object and so ends in the missing access_token error.
  const nlohmann::json& obj = reply.is_object() ? reply : empty;
  std::string access = string_member(obj, "access_token");
  if (access.empty()) return std::unexpected(OAuthError::parse("в ответе нет access_token"));
  std::string refresh = string_member(obj, "refresh_token");
  if (refresh.empty()) return std::unexpected(OAuthError::parse("в ответе нет refresh_token"));

  std::int64_t now = clock.now_unix_secs();
  TokenSet set;
  // An absolute "expires" wins over the relative "expires_in", and one hour is assumed when
  // neither is a usable integer. With now = 1000, expires_in = 600 gives 1600, but expires = 5000
  // beside it gives 5000.
  if (auto abs = i64_member(obj, "expires"))
    set.expires_at = *abs;
  else if (auto rel = i64_member(obj, "expires_in"))
    set.expires_at = saturating_add(now, *rel);
  else
    set.expires_at = saturating_add(now, 3600);
  while (!portal.empty() && portal.back() == '/') portal.remove_suffix(1);
  set.portal = std::string(portal);
  std::string endpoint = string_member(obj, "client_endpoint");
  // set.portal has lost its trailing slashes by now, so "host//" gives "host/rest/" with single
  // slashes.
  set.client_endpoint = endpoint.empty() ? set.portal + "/rest/" : std::move(endpoint);
  set.user_id = i64_member(obj, "user_id").value_or(default_user_id);
  set.member_id = string_member(obj, "member_id");
  set.scope = string_member(obj, "scope");
  set.access_token = std::move(access);
  set.refresh_token = std::move(refresh);
  set.obtained_at = clock.now_unix_ms();
  return set;
}

}  // namespace qov
