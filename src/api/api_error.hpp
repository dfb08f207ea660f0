#pragma once
// The error of a portal call, with its display texts.
#include <cstdint>
#include <string>

namespace qov {

struct ApiError {
  enum class Kind {
    LoginRequired,
    InsufficientScope,
    Portal,
    Http,
    Network,
    Format,
    TokenStore,
    Config,
    TokenExpired,
    // The call gave way to a user's command (transport/abandon.hpp): made again later, never shown.
    Abandoned
  };
  Kind kind = Kind::Network;
  // InsufficientScope, Network, Format, TokenStore, Config: the text; Http: the (cut) body.
  std::string text;
  std::string code;          // Portal
  std::string description;   // Portal
  std::uint16_t status = 0;  // Http
  // Network: the portal or the token endpoint took the connection and sent nothing within the
  // no-data limit, so the call is not made again at once.
  bool silent = false;

  static ApiError login_required() { return {Kind::LoginRequired, {}, {}, {}, 0}; }
  static ApiError insufficient_scope(std::string t) {
    return {Kind::InsufficientScope, std::move(t), {}, {}, 0};
  }
  static ApiError portal(std::string code, std::string description) {
    return {Kind::Portal, {}, std::move(code), std::move(description), 0};
  }
  static ApiError http(std::uint16_t status, std::string body) {
    return {Kind::Http, std::move(body), {}, {}, status};
  }
  static ApiError network(std::string t) { return {Kind::Network, std::move(t), {}, {}, 0}; }
  static ApiError silent_network(std::string t) { return {Kind::Network, std::move(t), {}, {}, 0, true}; }
  static ApiError format(std::string t) { return {Kind::Format, std::move(t), {}, {}, 0}; }
  static ApiError token_store(std::string t) { return {Kind::TokenStore, std::move(t), {}, {}, 0}; }
  static ApiError config(std::string t) { return {Kind::Config, std::move(t), {}, {}, 0}; }
  static ApiError token_expired() { return {Kind::TokenExpired, {}, {}, {}, 0}; }
  static ApiError abandoned() { return {Kind::Abandoned, {}, {}, {}, 0}; }
  friend bool operator==(const ApiError&, const ApiError&) = default;
};

std::string format_api_error(const ApiError& error);

// The portal asks the client to slow down ("QUERY_LIMIT_EXCEEDED" with HTTP 503,
// "OPERATION_TIME_LIMIT" with HTTP 429): the call was not carried out and may be made again later.
inline bool is_rate_limited(const ApiError& error) {
  return error.kind == ApiError::Kind::Portal &&
         (error.code == "QUERY_LIMIT_EXCEEDED" || error.code == "OPERATION_TIME_LIMIT");
}

}  // namespace qov
