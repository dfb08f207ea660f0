/*
 * Finds moov at the top level and mvhd inside it, then turns the header's tick count into
 * milliseconds. The callers check bounds before each read; be32 and be64 check nothing themselves.
 */
#include "media/m4a_probe.hpp"

#include <limits>

namespace qov {
namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  // Going through unsigned char stops bytes from 0x80 up from sign-extending into the higher bits.
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

std::uint64_t be64(std::string_view b, std::size_t at) {
  return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}

// The first box of `type` directly inside `range`, as its payload; none when the walk fails or ends
// without one. Sizes are compared against what is left, so no sum can overflow.
std::optional<std::string_view> find_box(std::string_view range, std::string_view type) {
  const std::size_t n = range.size();
  std::size_t p = 0;
  while (n - p >= 8) {
    std::uint64_t size = be32(range, p);
    std::size_t header = 8;
    if (size == 1) {
      if (n - p < 16) return std::nullopt;
      size = be64(range, p + 8);
      header = 16;
    } else if (size == 0) {
      size = n - p;
    }
    // A size below the header would make the payload length wrap, and the upper limit keeps p at
    // or below n, so n - p cannot wrap either.
    if (size < header || size > n - p) return std::nullopt;
    if (range.substr(p + 4, 4) == type)
      return range.substr(p + header, static_cast<std::size_t>(size) - header);
    p += static_cast<std::size_t>(size);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> m4a_duration_ms(std::string_view bytes) {
  auto moov = find_box(bytes, "moov");
  if (!moov) return std::nullopt;
  auto mvhd = find_box(*moov, "mvhd");
  if (!mvhd || mvhd->empty()) return std::nullopt;
  std::uint64_t timescale = 0;
  std::uint64_t duration = 0;
  switch (static_cast<unsigned char>((*mvhd)[0])) {
    case 0:
      // Version 0 puts 4 bytes of version and flags and two 32-bit times before the timescale: 4 +
      // 4 + 4 = 12.
      if (mvhd->size() < 20) return std::nullopt;
      timescale = be32(*mvhd, 12);
      duration = be32(*mvhd, 16);
      break;
    case 1:
      // The two times are 64-bit here, so the timescale moves to 4 + 8 + 8 = 20.
      if (mvhd->size() < 32) return std::nullopt;
      timescale = be32(*mvhd, 20);
      duration = be64(*mvhd, 24);
      break;
    default:
      return std::nullopt;
  }
  if (timescale == 0 || duration == 0) return std::nullopt;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Past this limit the multiplication would wrap, so the product is capped at max. Normally
  // 441000 ticks at 44100 per second give 10000 ms.
  if (duration > max / 1000) return max / timescale;
  return duration * 1000 / timescale;
}

}  // namespace qov
