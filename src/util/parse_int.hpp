#pragma once
// Strict integer parsing: optional '+' or '-' (no '-' for unsigned), then one or more ASCII
// digits, nothing else (no spaces), no overflow.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qov {

std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace qov
