// Version-4 UUIDs from the system random source through libsodium.
#include <sodium.h>

#include <cstdint>

#include "updater/platform.hpp"

namespace qovupd {

// Returns an empty string when libsodium cannot be initialised.
std::string random_uuid_v4() {
  if (sodium_init() < 0) return {};
  std::uint8_t b[16];
  randombytes_buf(b, sizeof b);
  // The high nibble becomes version 4, so 0xFF turns into 0x4F; the next line sets the variant
  // bits, so 0xFF turns into 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace qovupd
