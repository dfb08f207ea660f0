#pragma once
// The shown bodies of the longest messages built lately: a row is rebuilt on
// every turn, and turning megabytes of markup into plain text each time would
// keep the client busy while one is on screen.
#include <functional>
#include <optional>
#include <string_view>

#include "views/message_row.hpp"

namespace qov::views {

// Bodies of at least this many bytes of markup are remembered.
inline constexpr std::size_t kBodyCacheMinBytes = 16 * 1024;

// The body made by `make` for this markup and this form, made once while it is
// remembered.
std::optional<MessageBody> remembered_body(std::string_view markup, bool full,
                                           const std::function<std::optional<MessageBody>()>& make);

}  // namespace qov::views
