#pragma once
// Parsing a reply body into a JSON value with the parser's error text on failure.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qov {

// One JSON value with only white space around it; nesting is capped as for every portal reply.
std::expected<nlohmann::json, std::string> parse_json_reply(std::string_view text);

}  // namespace qov
