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

// The value tree walks an object's members in name order, but the portal lists reactions in an
// order of its own. The parser keeps it: an object holding a "reactionCounters" object also gets
// this member (a name no reply can carry: names of the reply that start with NUL get U+FFFD in
// front), an array of the counters' member names in reply order.
inline constexpr char kReactionOrderName[] = "\0reactionCounters order";
inline constexpr std::string_view kReactionOrderMember{kReactionOrderName, sizeof kReactionOrderName - 1};

// Parses `text` without throwing. Malformed JSON, trailing text and nesting deeper than
// `max_depth` give none. Invalid UTF-8 does not fail the reply: each invalid byte is read as
// U+FFFD. Of a repeated member name the last value is kept.
std::optional<nlohmann::json> parse_reply_json(std::string_view text,
                                               std::size_t max_depth = kReplyJsonMaxDepth);

}  // namespace qov
