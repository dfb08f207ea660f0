/*
 * Collects the distinct hosts named by the proxy environment variables, cutting each value down by
 * hand so that settings without a scheme work too.
 */
#include "avatars/proxy_hosts.hpp"

#include <algorithm>
#include <array>

#include "util/unicode.hpp"

namespace qov {

std::optional<std::string> proxy_setting_host(std::string_view setting) {
  std::string_view s = trim_white_space(setting);
  if (auto scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
  s = s.substr(0, s.find_first_of("/?#"));
  // The last '@' counts, so "u:p@q@proxy:3128" leaves "proxy:3128". The path is cut off before
  // this, or an '@' in it would be taken for the separator.
  if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  std::string_view host;
  if (s.starts_with('[')) {
    const auto close = s.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:8080" the bracket closes at 4, giving the 3 characters "::1" without brackets.
    host = s.substr(1, close - 1);
  } else {
    host = s.substr(0, s.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

std::vector<std::string> proxy_hosts(const Env& env) {
  // libcurl reads the lower-case http_proxy only: HTTP_PROXY can be set by a request's header in CGI.
  static constexpr std::array<std::string_view, 5> names = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                                            "all_proxy", "ALL_PROXY"};
  std::vector<std::string> hosts;
  for (std::string_view name : names) {
    const std::optional<std::string> value = env.get(name);
    if (!value) continue;
    std::optional<std::string> host = proxy_setting_host(*value);
    // Skipping repeats spares the caller a second lookup of the same name.
    if (host && std::ranges::find(hosts, *host) == hosts.end()) hosts.push_back(std::move(*host));
  }
  return hosts;
}

}  // namespace qov
