/*
 * Fills 16 bytes from libsodium's random generator, stamps the version and variant bits into them
 * and prints them as hyphenated lower-case hex.
 */
#include "util/uuid.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace qov {

std::string uuid_v4() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("qov: libsodium init failed\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The masks keep the random low bits: 0xAB here becomes 0x4B, and 0xFF in b[8] becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace qov
