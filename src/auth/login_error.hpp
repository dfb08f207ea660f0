/*
 * Describes a failed sign-in as a kind with a text or a port, built by one small function per
 * kind.
 */
#pragma once
// The failures of the browser sign-in.
#include <cstdint>
#include <string>

namespace qov {

struct LoginError {
  enum class Kind { Rejected, PortBusy, Browser };
  Kind kind;
  std::string text;
  // Set by login_port_busy, which leaves the text empty; otherwise 0.
  std::uint16_t port = 0;
};

inline LoginError login_rejected(std::string text) {
  return {LoginError::Kind::Rejected, std::move(text)};
}
inline LoginError login_port_busy(std::uint16_t port) {
  return {LoginError::Kind::PortBusy, {}, port};
}
inline LoginError login_browser_failed(std::string text) {
  return {LoginError::Kind::Browser, std::move(text)};
}

}  // namespace qov
