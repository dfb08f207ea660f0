#pragma once
// The HTTP agent: the fixed request settings every request of one transport shares.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::string_view kUserAgent = "QovZura/0.1";

struct HttpAgentOptions {
  // Trust anchors in PEM instead of the system's (tests hand in their own CA). Certificate and host
  // name checks are always on.
  std::optional<std::filesystem::path> ca_file;
  // The longest silence of a connection before the request is given up; the agent's default when
  // absent (tests shorten it rather than wait out 20 s per attempt).
  std::optional<std::chrono::milliseconds> io_timeout{};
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
