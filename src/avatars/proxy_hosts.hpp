#pragma once
// The proxies libcurl takes from the environment for http and https requests.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/env.hpp"

namespace qov {

// The host of a proxy setting ("[scheme://][user[:password]@]host[:port][/]", an IPv6 host in
// brackets); none when it names no host.
std::optional<std::string> proxy_setting_host(std::string_view setting);

// The hosts of http_proxy, https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY, each once.
std::vector<std::string> proxy_hosts(const Env& env);

}  // namespace qov
