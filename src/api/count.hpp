#pragma once
// Counts the portal sends as 64-bit integers, kept in 32 bits.
#include <cstdint>
#include <limits>
#include <optional>

namespace qov {

// 0 for none or a value not above 0; a value above the 32-bit range saturates instead of wrapping.
inline std::uint32_t positive_count(std::optional<std::int64_t> v) {
  if (!v || *v <= 0) return 0;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return *v > static_cast<std::int64_t>(kMax) ? kMax : static_cast<std::uint32_t>(*v);
}

}  // namespace qov
