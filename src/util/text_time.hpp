#pragma once
// Small text and time functions the screens, the worker and the GUI state share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// More than `limit` characters: the first limit-1 characters and "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);
std::optional<Rgb> parse_hex_color(std::string_view text);
std::string name_initials(std::string_view name);
std::int64_t now_millis();

std::string format_chat_time_label(std::int64_t t_ms, std::int64_t now_ms);
std::string format_message_time(std::int64_t t_ms);
std::string format_date(std::int64_t t_ms, std::int64_t now_ms);
std::string format_utc_timestamp(std::int64_t t_ms);

}  // namespace qov
