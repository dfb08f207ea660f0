#pragma once
// Balloon texts as the tray takes them: cut to a number of UTF-16 code units, never inside a
// surrogate pair, and escaped for servers that read markup in the body.
#include <cstddef>
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::size_t kBalloonTitleUnits = 63;
inline constexpr std::size_t kBalloonBodyUnits = 255;

// The longest prefix of at most `max_units` UTF-16 code units; ill-formed UTF-8 becomes U+FFFD first.
std::string cut_utf16_units(std::string_view text, std::size_t max_units);
std::u16string to_utf16_cut(std::string_view text, std::size_t max_units);

// '&', '<' and '>' as entities.
std::string escape_body_markup(std::string_view text);

}  // namespace qov
