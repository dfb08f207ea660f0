#pragma once
// The REST call core: every portal call is a form POST with the access token as "auth", with a
// pre-emptive refresh of an expiring token, one forced refresh of a rejected one, and at most two
// retries of transient failures.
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
inline constexpr std::string_view kOfflineCallText = "нет связи с порталом";

// A call the portal refused as over its rate limit is made again up to this many times, after a
// growing delay or the reply's Retry-After, each wait capped.
inline constexpr std::uint32_t kRateLimitRetries = 2;
inline constexpr std::chrono::milliseconds kRateLimitFirstDelay{1'000};
inline constexpr std::chrono::milliseconds kRateLimitDelayCap{5'000};

// The wait before rate-limited retry number `retry` (1-based): Retry-After in whole seconds when it
// holds one, else the first delay doubled per retry; never above the cap.
std::chrono::milliseconds rate_limit_delay(std::uint32_t retry,
                                           const std::optional<std::string>& retry_after);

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

  // While set, every call fails at once with ApiError::Network ("нет связи с порталом") instead of
  // waiting out its attempts against a portal known to be unreachable.
  void set_offline(bool offline) { offline_ = offline; }
  bool offline() const { return offline_; }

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
  std::atomic<bool> offline_{false};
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
