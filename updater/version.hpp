#pragma once
// Version numbers of the client as the updater reads and writes them.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qovupd {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

inline constexpr std::string_view kCorruptVersionText = "Повреждена запись версии";

// "{major}.{minor}.{patch}" in decimal, no leading zeros.
std::string version_text(const Version& v);

// Three dot-separated unsigned 32-bit decimals, Unicode white space around the whole text allowed.
std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace qovupd
