#pragma once
// The error of the sign-in subsystem (token store, token endpoint, browser sign-in).
#include <cstdint>
#include <string>

namespace qov {

struct OAuthError {
  // Silent: the endpoint took the connection and sent nothing within the no-data limit; asking
  // again only waits the limit once more. Network: every other failure to reach it.
  enum class Kind { Server, Network, Silent, Parse, Store, Rejected, PortBusy, Browser, LoginRequired };
  Kind kind = Kind::Store;
  std::string text;         // Server: the error code; every other kind with a text: that text
  std::string description;  // Server only
  std::uint16_t port = 0;   // PortBusy only

  static OAuthError server(std::string code, std::string description) {
    return {Kind::Server, std::move(code), std::move(description), 0};
  }
  static OAuthError network(std::string t) { return {Kind::Network, std::move(t), {}, 0}; }
  static OAuthError silent(std::string t) { return {Kind::Silent, std::move(t), {}, 0}; }
  static OAuthError parse(std::string t) { return {Kind::Parse, std::move(t), {}, 0}; }
  static OAuthError store(std::string t) { return {Kind::Store, std::move(t), {}, 0}; }
  static OAuthError rejected(std::string t) { return {Kind::Rejected, std::move(t), {}, 0}; }
  static OAuthError port_busy(std::uint16_t p) { return {Kind::PortBusy, {}, {}, p}; }
  static OAuthError browser(std::string t) { return {Kind::Browser, std::move(t), {}, 0}; }
  static OAuthError login_required() { return {Kind::LoginRequired, {}, {}, 0}; }

  // Server: the endpoint's error code.
  const std::string& code() const { return text; }
  friend bool operator==(const OAuthError&, const OAuthError&) = default;
};

std::string format_oauth_error(const OAuthError& error);

}  // namespace qov
