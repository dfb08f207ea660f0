/*
 * Runs a REST call as a loop: refresh the token set when it is close to expiry, post the form,
 * decode the reply, then return, wait and retry, or force a refresh and go round again. The token
 * set is shared between callers under tokens_mu_, which call_method holds for short reads and
 * writes but not across a request or a wait. Whole refreshes take turns on refresh_lock_, which is
 * taken first. A refreshed set goes to the store before it is installed in memory, and a failed
 * save only raises tokens_unsaved_, so that save_unsaved_tokens can try later.
 */
#include "api/portal_client.hpp"

#include <fmt/format.h>

#include <array>

#include "api/form_params.hpp"
#include "auth/json_reply.hpp"
#include "transport/abandon.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {
namespace {

constexpr std::int64_t kRefreshMarginMs = 60'000;
constexpr std::size_t kBodyCutChars = 300;

// Exact even for extreme stored values: the product does not fit 64 bits for far-off expiries.
bool expires_soon(std::int64_t expires_at, std::int64_t now_ms) {
  // expires_at is in seconds and now_ms in milliseconds: with expires_at 1000 the token counts as
  // expiring once now_ms passes 940000, a minute ahead of time.
  return static_cast<__int128>(expires_at) * 1000 - now_ms < kRefreshMarginMs;
}

// The match is exact, case included. A listed code makes decode_rest_reply report an expired token
// whatever the HTTP status, and that sends call_method into a forced refresh.
bool is_rejected_token_code(std::string_view code) {
  static constexpr std::array<std::string_view, 6> codes = {"WRONG_SESSID",    "NO_AUTH_FOUND",
                                                            "EXPIRED_TOKEN",   "INVALID_TOKEN",
                                                            "AUTHORIZE_ERROR", "INVALID_CREDENTIALS"};
  for (auto c : codes)
    if (code == c) return true;
  return false;
}

// Separates a refusal of the session itself from a failure that may pass. Only a refusal lets
// refresh_session clear the stored tokens; after other errors they are kept for a later try.
bool is_refusal(const OAuthError& e) {
  if (e.kind == OAuthError::Kind::LoginRequired) return true;
  if (e.kind != OAuthError::Kind::Server) return false;
  static constexpr std::array<std::string_view, 5> codes = {"invalid_grant", "invalid_token", "expired_token",
                                                            "access_denied", "invalid_client"};
  for (auto c : codes)
    if (e.code() == c) return true;
  return false;
}

// The limit counts characters, not bytes, so a Cyrillic body is not split inside a character: 300
// characters come back whole, 301 are cut to 300 plus the ellipsis.
std::string cut_body(std::string_view body) {
  if (utf8_count(body) <= kBodyCutChars) return std::string(body);
  return std::string(body.substr(0, utf8_prefix_bytes(body, kBodyCutChars))) + "…";
}

// The silent mark must survive the conversion, because call_method retries a network error only
// without it.
ApiError network_error(const TransportError& e) {
  std::string text = format_transport_error(e);
  return e.silent ? ApiError::silent_network(std::move(text)) : ApiError::network(std::move(text));
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

PortalClient::PortalClient(OAuthConfig config, TokenStore token_store,
                           std::unique_ptr<HttpTransport> transport, TokenSet tokens, PortalSeams seams)
    : config_(std::move(config)),
      token_store_(std::move(token_store)),
      transport_(std::move(transport)),
      tokens_(std::move(tokens)),
      seams_(std::move(seams)) {}

TokenSet PortalClient::tokens() const {
  std::lock_guard lock(tokens_mu_);
  return tokens_;
}

// Trailing slashes are stripped before one is added, so a base ending in none, one or several
// gives the same URL. A blank client_endpoint falls back to the configured portal with "/rest/"
// appended.
std::string rest_method_url(const TokenSet& tokens, const OAuthConfig& config, std::string_view method) {
  std::string endpoint;
  if (!trim_white_space(tokens.client_endpoint).empty())
    endpoint = std::string(strip_trailing_slashes(tokens.client_endpoint)) + "/";
  else
    endpoint = std::string(strip_trailing_slashes(config.portal)) + "/rest/";
  return endpoint + std::string(method) + ".json";
}

// The "error" member is examined before the status, so an error sent with status 200 is still an
// error. Status 401 ends in token_expired on every path, even when the body is not JSON.
std::expected<nlohmann::json, ApiError> decode_rest_reply(std::uint16_t status, std::string_view body) {
  auto parsed = parse_json_reply(body);
  if (!parsed) {
    if (status == 401) return std::unexpected(ApiError::token_expired());
    return std::unexpected(ApiError::format(fmt::format("HTTP {}: не JSON ({})", status, parsed.error())));
  }
  nlohmann::json& reply = *parsed;
  bool nonempty_object = reply.is_object() && !reply.empty();
  if (nonempty_object) {
    auto err = reply.find("error");
    if (err != reply.end()) {
      // The mere presence of "error" means failure: a null or numeric one is reported under the
      // code "ERROR".
      std::string code = err->is_string() ? err->get<std::string>() : "ERROR";
      auto d = reply.find("error_description");
      std::string description = d != reply.end() && d->is_string() ? d->get<std::string>() : "";
      if (status == 401 || is_rejected_token_code(code)) return std::unexpected(ApiError::token_expired());
      if (code == "insufficient_scope")
        return std::unexpected(ApiError::insufficient_scope(fmt::format("{}: {}", code, description)));
      return std::unexpected(ApiError::portal(std::move(code), std::move(description)));
    }
  }
  if (status == 401) return std::unexpected(ApiError::token_expired());
  if (status >= 200 && status <= 299) {
    if (nonempty_object) {
      // A "result" holding null is returned as null; only a missing member, an empty object or a
      // non-object reply hands back the whole reply.
      auto r = reply.find("result");
      if (r != reply.end()) return std::move(*r);
    }
    return std::move(reply);
  }
  return std::unexpected(ApiError::http(status, cut_body(body)));
}

std::expected<void, ApiError> refresh_session(PortalClient& c) {
  std::lock_guard refresh(c.refresh_lock_);
  TokenSet copy = c.tokens();
  // Checked again under refresh_lock_: a caller that waited here for another's refresh finds the
  // later expiry and leaves without a second request. A forced refresh gets past because
  // call_method has set expires_at to 0.
  if (!expires_soon(copy.expires_at, c.seams_.clock->now_unix_ms())) return {};
  // Works on the copy, so tokens_mu_ stays free for readers while the request runs.
  auto fresh =
      refresh_tokens(c.config_, *c.transport_, copy, TokenEndpoint{c.seams_.token_endpoint, c.seams_.clock});
  if (!fresh) {
    if (is_refusal(fresh.error())) {
      // A session file rewritten since this set was read (by another client of the same session, whose
      // refresh is what made ours invalid) holds the newer session: take it instead of deleting it.
      auto stored = load_tokens(c.token_store_, c.seams_.store_backends);
      if (stored && *stored && (*stored)->refresh_token != copy.refresh_token) {
        log::warn("api", "сессия обновлена другим процессом; беру её");
        std::lock_guard lock(c.tokens_mu_);
        c.tokens_ = std::move(**stored);
        c.tokens_unsaved_ = false;
        // The expiry of the adopted set is not looked at here; call_method reads it again at the
        // top of its loop and refreshes once more if needed.
        return {};
      }
      (void)clear_tokens(c.token_store_, c.seams_.store_backends);
      return std::unexpected(ApiError::login_required());
    }
    std::string text = format_oauth_error(fresh.error());
    return std::unexpected(fresh.error().kind == OAuthError::Kind::Silent
                               ? ApiError::silent_network(std::move(text))
                               : ApiError::network(std::move(text)));
  }
  // Saved before tokens_mu_ is taken, so readers do not wait on the store. A failed save is logged
  // and flagged instead of returned, since the fresh tokens can still be used from memory.
  auto saved = save_tokens(c.token_store_, *fresh, c.seams_.store_backends);
  if (!saved)
    log::warn("api", "не удалось сохранить обновлённые токены: {}", format_oauth_error(saved.error()));
  std::lock_guard lock(c.tokens_mu_);
  c.tokens_ = std::move(*fresh);
  c.tokens_unsaved_ = !saved;
  return {};
}

namespace {

// A refresh cut off after the token endpoint took the grant would lose the session: it always runs
// to its end.
std::expected<void, ApiError> refresh_unabandoned(PortalClient& c) {
  // Has to be a named local: a temporary would be destroyed before refresh_session starts.
  AbandonWhen never(nullptr);
  return refresh_session(c);
}

}  // namespace

// The id in memory changes first and stays changed when the save fails; tokens_unsaved_ then keeps
// its former value. Readers wait on tokens_mu_ until the save has ended.
std::expected<void, ApiError> store_user_id(PortalClient& c, std::int64_t user_id) {
  std::lock_guard lock(c.tokens_mu_);
  c.tokens_.user_id = user_id;
  if (auto saved = save_tokens(c.token_store_, c.tokens_, c.seams_.store_backends); !saved)
    return std::unexpected(ApiError::token_store(format_oauth_error(saved.error())));
  c.tokens_unsaved_ = false;
  return {};
}

bool PortalClient::has_unsaved_tokens() const {
  std::lock_guard lock(tokens_mu_);
  return tokens_unsaved_;
}

std::expected<void, ApiError> save_unsaved_tokens(PortalClient& c) {
  // No refresh runs meanwhile, so the set saved is the one held.
  std::lock_guard refresh(c.refresh_lock_);
  TokenSet copy;
  {
    // This scope closes before the save, so token readers are not held up by the store.
    std::lock_guard lock(c.tokens_mu_);
    if (!c.tokens_unsaved_) return {};
    copy = c.tokens_;
  }
  if (auto saved = save_tokens(c.token_store_, copy, c.seams_.store_backends); !saved)
    return std::unexpected(ApiError::token_store(format_oauth_error(saved.error())));
  std::lock_guard lock(c.tokens_mu_);
  // store_user_id does not take refresh_lock_, so the id may change while the copy is being
  // written. The store may then hold the older id, and the flag is left as it is.
  if (c.tokens_.user_id == copy.user_id) c.tokens_unsaved_ = false;
  log::info("api", "обновлённые токены сохранены");
  return {};
}

std::expected<nlohmann::json, ApiError> call_method(PortalClient& c, std::string_view method,
                                                    nlohmann::json params) {
  using K = ApiError::Kind;
  const Clock& clock = *c.seams_.clock;
  // Shared by token endpoint and portal failures, so a call waits and retries at most twice in
  // all. The resend after a rejected token is not counted here.
  std::uint32_t attempt = 0;
  bool refreshed_after_rejection = false;
  // A retry's wait gives way to a command like a request does.
  auto wait = [&](std::chrono::milliseconds d) { return sleep_unless_abandoned(clock, d); };
  for (;;) {
    if (abandon_requested()) return std::unexpected(ApiError::abandoned());
    std::int64_t expires_at;
    {
      std::lock_guard lock(c.tokens_mu_);
      expires_at = c.tokens_.expires_at;
    }
    if (expires_soon(expires_at, clock.now_unix_ms())) {
      auto r = refresh_unabandoned(c);
      if (!r) {
        // A token endpoint that said nothing is not asked again in this call, like a silent portal.
        if (r.error().kind == K::Network && !r.error().silent && attempt < 2) {
          ++attempt;
          // Waits 400 ms, then 800 ms.
          if (!wait(std::chrono::milliseconds(400 * attempt))) return std::unexpected(ApiError::abandoned());
          continue;
        }
        return std::unexpected(std::move(r.error()));
      }
    }
    // An upload is not repeated after a transient failure, which does not show whether the portal
    // took the file. It is still sent again after a rejected token.
    bool may_retry = attempt < 2 && method != kUploadMethod;

    FormFields fields;
    flatten_form_params("", params, fields);
    std::string url;
    {
      // One lock covers both reads, so the access token and the endpoint come from the same set.
      // They are read anew in each round because a refresh may have replaced them.
      std::lock_guard lock(c.tokens_mu_);
      fields.emplace_back("auth", c.tokens_.access_token);
      url = rest_method_url(c.tokens_, c.config_, method);
    }
    std::string body = form_urlencode(fields);

    auto reply = http_post_form(*c.transport_, url, body);
    if (!reply && reply.error().kind == TransportError::Kind::Abandoned)
      return std::unexpected(ApiError::abandoned());
    if (reply) c.replies_.fetch_add(1, std::memory_order_relaxed);
    // The server took the request and said nothing within the no-data limit: asking again only
    // waits the limit once more.
    std::expected<nlohmann::json, ApiError> outcome =
        reply ? decode_rest_reply(reply->status, reply->body) : std::unexpected(network_error(reply.error()));
    if (outcome) return outcome;

    const ApiError& e = outcome.error();
    // Other HTTP statuses return at once. A 503 whose JSON body carries "error" was already
    // decoded as a portal or token error, so it does not get here.
    if (e.kind == K::Http && (e.status >= 500 || e.status == 429) && may_retry) {
      ++attempt;
      log::warn("api", "HTTP {} при {}; повтор {}", e.status, method, attempt);
      if (!wait(std::chrono::milliseconds(500 * attempt))) return std::unexpected(ApiError::abandoned());
      continue;
    }
    if (e.kind == K::Network && may_retry && !e.silent) {
      ++attempt;
      log::warn("api", "сеть при {}: {}; повтор {}", method, e.text, attempt);
      if (!wait(std::chrono::milliseconds(350 * attempt))) return std::unexpected(ApiError::abandoned());
      continue;
    }
    if (e.kind == K::TokenExpired) {
      // A token fresh from a forced refresh was rejected too, so another refresh would only loop:
      // the stored session is cleared and the user has to log in.
      if (refreshed_after_rejection) {
        (void)clear_tokens(c.token_store_, c.seams_.store_backends);
        return std::unexpected(ApiError::login_required());
      }
      {
        std::lock_guard lock(c.tokens_mu_);
        // Without this, refresh_session would see an expiry still far off and return without
        // asking for new tokens.
        c.tokens_.expires_at = 0;
      }
      // A failure here ends the call without a retry, unlike the refresh at the top of the loop.
      if (auto r = refresh_unabandoned(c); !r) return std::unexpected(std::move(r.error()));
      refreshed_after_rejection = true;
      continue;
    }
    return outcome;
  }
}

}  // namespace qov
