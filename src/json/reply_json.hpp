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

// Far more values than any reply of the portal holds (its lists come in pages), far fewer than a
// ten-mebibyte body can declare: each value costs tens of bytes in the tree, so three million empty
// objects would hold hundreds of megabytes.
inline constexpr std::size_t kReplyJsonMaxValues = 500'000;

// Parses `text` without throwing. Malformed JSON, trailing text, nesting deeper than `max_depth`
// and more than `max_values` values (objects and arrays included) give none. Invalid UTF-8 does not
// fail the reply: each invalid byte is read as U+FFFD. Of a repeated member name the last value is
// kept. The memory of a big reply goes back to the system once its tree is gone: at once for a
// refused one, at the next parse for one that was returned.
std::optional<nlohmann::json> parse_reply_json(std::string_view text,
                                               std::size_t max_depth = kReplyJsonMaxDepth,
                                               std::size_t max_values = kReplyJsonMaxValues);

}  // namespace qov
