#pragma once
// The REST call core: every portal call is a form POST with the access token as "auth", with a
// pre-emptive refresh of an expiring token, one forced refresh of a rejected one, and at most two
// retries of transient failures. A call made while the thread's abandon condition holds
// (transport/abandon.hpp) ends at once in ApiError::Abandoned; a token refresh never gives way.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/api_error.hpp"
#include "auth/oauth_endpoint.hpp"
#include "auth/token_set.hpp"
#include "auth/token_store.hpp"
#include "config/oauth_config.hpp"
#include "transport/http_transport.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::string_view kUploadMethod = "im.v2.File.upload";

// What tests replace: the clock (refresh margins and retry sleeps), the token endpoint and the
// platform parts of the token store.
struct PortalSeams {
  const Clock* clock = &system_clock();
  std::string token_endpoint{oauth_token_endpoint};
  TokenStoreBackends store_backends = TokenStoreBackends::system();
};

class PortalClient {
 public:
  PortalClient(OAuthConfig config, TokenStore token_store, std::unique_ptr<HttpTransport> transport,
               TokenSet tokens, PortalSeams seams = {});
  PortalClient(const PortalClient&) = delete;
  PortalClient& operator=(const PortalClient&) = delete;

  const OAuthConfig& config() const { return config_; }
  const TokenStore& token_store() const { return token_store_; }
  HttpTransport& transport() { return *transport_; }
  // A copy of the current token set.
  TokenSet tokens() const;

  // How many replies the portal has given (any status, any content): a count that moved says the
  // portal can be reached.
  std::uint64_t replies() const { return replies_.load(std::memory_order_relaxed); }

  // The tokens a refresh installed could not be stored (save_unsaved_tokens tries again).
  bool has_unsaved_tokens() const;

 private:
  friend std::expected<nlohmann::json, ApiError> call_method(PortalClient&, std::string_view, nlohmann::json);
  friend std::expected<void, ApiError> refresh_session(PortalClient&);
  friend std::expected<void, ApiError> store_user_id(PortalClient&, std::int64_t);
  friend std::expected<void, ApiError> save_unsaved_tokens(PortalClient&);

  OAuthConfig config_;
  TokenStore token_store_;
  std::unique_ptr<HttpTransport> transport_;
  mutable std::mutex tokens_mu_;
  TokenSet tokens_;
  // The portal has replaced the stored refresh token: the next start would be signed out with it.
  bool tokens_unsaved_ = false;
  std::mutex refresh_lock_;  // held across one whole refresh; taken before tokens_mu_
  PortalSeams seams_;
  std::atomic<std::uint64_t> replies_{0};
};

// The reply's "result" member, or the whole reply when it has none.
std::expected<nlohmann::json, ApiError> call_method(PortalClient& client, std::string_view method,
                                                    nlohmann::json params);
std::expected<void, ApiError> refresh_session(PortalClient& client);
std::expected<void, ApiError> store_user_id(PortalClient& client, std::int64_t user_id);
// Stores the tokens a refresh could not store; nothing when there are none.
std::expected<void, ApiError> save_unsaved_tokens(PortalClient& client);

// "{endpoint}{method}.json" for the given token set and settings.
std::string rest_method_url(const TokenSet& tokens, const OAuthConfig& config, std::string_view method);

// One reply turned into a value or an error (internal step of call_method, exposed for tests).
std::expected<nlohmann::json, ApiError> decode_rest_reply(std::uint16_t status, std::string_view body);

}  // namespace qov
