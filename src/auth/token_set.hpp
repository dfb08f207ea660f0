#pragma once
// The stored OAuth session and its JSON form.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/strict_json.hpp"

namespace qov {

// Holds live credentials: never log or show the tokens.
struct TokenSet {
  std::string portal;
  std::int64_t user_id = 0;  // 0 while not yet known
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;  // Unix seconds; 0 forces a refresh
  std::string client_endpoint;
  std::string member_id;
  std::string scope;
  std::int64_t obtained_at = 0;  // Unix milliseconds
  friend bool operator==(const TokenSet&, const TokenSet&) = default;
};

// Compact, keys in field order.
std::string token_set_to_json(const TokenSet& set);

// An object with all nine keys (any order, unknown keys skipped, no key twice) or an array of the
// nine values in field order.
std::expected<TokenSet, JsonError> token_set_from_json(std::string_view text);

}  // namespace qov
