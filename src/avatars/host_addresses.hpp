#pragma once
// The addresses this machine's resolver gives for a host name or address literal.
#include <optional>
#include <string_view>
#include <vector>

#include "transport/http_agent.hpp"

namespace qov {

// None when the name does not resolve; never an empty list.
std::optional<std::vector<IpAddress>> resolve_host(std::string_view host);

}  // namespace qov
