#pragma once
// The stored session and what the cache shows before the worker has talked to the portal, read on the
// main thread at start-up. Failures never stop the start: they become the start-up error text.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "api/records.hpp"
#include "auth/oauth_error.hpp"
#include "auth/token_set.hpp"
#include "cache/snapshot.hpp"
#include "config/data_dir.hpp"
#include "config/oauth_config.hpp"

namespace qov {

struct StartupSession {
  std::optional<TokenSet> tokens;
  StartupSnapshot snapshot;
  std::optional<std::string> startup_error;  // token store or cache failure, at most one
  std::optional<std::string> cache_notice;  // "Работа без кэша: …": the cache file cannot be used
  std::optional<User> own_user;             // present exactly when a session was stored
};

using TokenLoader = std::function<std::expected<std::optional<TokenSet>, OAuthError>(const OAuthConfig&)>;

// The system's token store: chosen for the settings, then read. The store value is dropped here.
std::expected<std::optional<TokenSet>, OAuthError> load_stored_tokens(const OAuthConfig& config);

// With a session of a known user: the cache snapshot, and with `open_dialog` that dialog's messages and
// readers from a second connection (its failures are silent).
StartupSession load_startup_session(const OAuthConfig& config, const DataDir& data_dir,
                                    const std::optional<std::string>& open_dialog,
                                    const TokenLoader& load_tokens = load_stored_tokens);

// Stands in for the own user until the worker knows better: "Пользователь {id}".
User fallback_own_user(std::int64_t user_id);

}  // namespace qov
