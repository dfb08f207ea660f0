#pragma once
// The HTTP agent: the fixed request settings every request of one transport shares.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::string_view kUserAgent = "QovZura/0.1";

// The address a connection is about to be made to: 4 or 16 bytes in network order.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
};

// Decides whether a connection may go to `address` for a request to `host` (the URL's host, as the
// request names it, redirect hops included). Asked for the address actually connected, so a DNS
// answer cannot change what was checked.
using ConnectCheck = std::function<bool(const IpAddress& address, std::string_view host)>;

struct HttpAgentOptions {
  // Trust anchors in PEM instead of the system's (tests hand in their own CA). Certificate and host
  // name checks are always on.
  std::optional<std::filesystem::path> ca_file;
  // The longest silence of a connection before the request is given up; the agent's default when
  // absent (tests shorten it rather than wait out 20 s per attempt).
  std::optional<std::chrono::milliseconds> io_timeout{};
  ConnectCheck connect_check = {};  // none: every address is allowed
};

struct HttpAgent {
  std::uint32_t redirect_limit = 0;  // 0: no redirect is followed, the 3xx reply is handed back
  std::string user_agent{kUserAgent};
  std::chrono::milliseconds call_timeout{30'000};  // resolve + connect + whole body, redirects included
  std::chrono::milliseconds io_timeout{20'000};    // longest wait for any single read or write
  HttpAgentOptions options;
};

HttpAgent build_http_agent(std::uint32_t redirect_limit, HttpAgentOptions options = {});

}  // namespace qov
