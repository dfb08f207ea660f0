#pragma once
// Reading untrusted JSON (portal replies) into nlohmann's value tree.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qov {

// Deep enough for any real reply; shallow enough that recursive walks of the tree (copy, dump,
// compare) cannot exhaust the stack.
inline constexpr std::size_t kReplyJsonMaxDepth = 256;

// Parses `text` without throwing. Malformed JSON, trailing text and nesting deeper than
// `max_depth` give none. Invalid UTF-8 does not fail the reply: each invalid byte is read as
// U+FFFD. Of a repeated member name the last value is kept.
std::optional<nlohmann::json> parse_reply_json(std::string_view text,
                                               std::size_t max_depth = kReplyJsonMaxDepth);

}  // namespace qov
