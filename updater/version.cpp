/*
 * Converts versions to and from dotted decimal text; parsing trims the ends, then cuts one part
 * per pass off the front for parse_u32, and any bad part yields the same error.
 */
#include "updater/version.hpp"

#include <cstddef>
#include <optional>

#include "updater/text_utf8.hpp"

namespace qovupd {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value below 2^32 before the next multiply, so the 64-bit
    // arithmetic cannot wrap.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string version_text(const Version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  const auto fail = std::unexpected(std::string(kCorruptVersionText));
  std::string_view rest = trim_unicode_space(text);
  std::uint32_t parts[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return fail;
    auto n = parse_u32(last ? rest : rest.substr(0, dot));
    if (!n) return fail;
    parts[i] = *n;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

}  // namespace qovupd
