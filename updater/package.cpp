/*
 * Decides whether raw bytes are an acceptable package and extracts the version from them.
 * verify_package checks size, magic, signature and executable format in that order, so the version
 * and payload are used only after the signature has matched. The helpers decode the key and
 * recognise the two executable formats.
 */
#include "updater/package.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qovupd {
namespace {

// Each byte is widened before shifting; a plain int shifted by 24 could reach the sign bit. Bytes
// 00 01 00 00 give 256.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<PublicKey> parse_public_key_hex(std::string_view hex) {
  PublicKey key{};
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = hex_digit(hex[2 * i]);
    const int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return key;
}

bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  // The libsodium call takes a bare pointer and assumes 64 signature bytes, so the length is
  // checked here.
  if (signature.size() != crypto_sign_BYTES) return false;
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

bool looks_like_pe(std::span<const std::uint8_t> p) {
  const std::size_t m = p.size();
  if (m < 64 || p[0] != 'M' || p[1] != 'Z') return false;
  const std::uint64_t e = le32(p.data() + 60);
  // Subtracting after the first test avoids running past the end: with m = 100, an offset of 96
  // passes and 97 fails.
  if (e > m || m - e < 4) return false;
  static constexpr std::uint8_t kPe[4] = {'P', 'E', 0, 0};
  return std::equal(std::begin(kPe), std::end(kPe), p.begin() + static_cast<std::ptrdiff_t>(e));
}

bool looks_like_elf(std::span<const std::uint8_t> p) {
  static constexpr std::uint8_t kElf[4] = {0x7F, 'E', 'L', 'F'};
  return p.size() >= 4 && std::equal(std::begin(kElf), std::end(kElf), p.begin());
}

std::expected<VerifiedPackage, std::string> verify_package(Bytes b, const std::optional<PublicKey>& key,
                                                           ExecutableKind kind) {
  const auto fail = std::unexpected(std::string(kBadPackageText));
  const std::size_t n = b.size();
  // The minimum of 148 is 20 header bytes, 64 of payload and 64 of signature, which keeps the
  // fixed offsets and subtractions below in range.
  if (n < kMinPackageSize || n > kMaxPackageSize) return fail;
  if (std::memcmp(b.data(), kPackageMagic.data(), kPackageMagic.size()) != 0) return fail;
  const std::span<const std::uint8_t> all(b);
  const std::size_t signed_size = n - kSignatureSize;
  if (!key || !ed25519_verify(*key, all.first(signed_size), all.subspan(signed_size))) return fail;
  const auto payload = all.subspan(kPayloadOffset, signed_size - kPayloadOffset);
  const bool executable = kind == ExecutableKind::pe ? looks_like_pe(payload) : looks_like_elf(payload);
  if (!executable) return fail;
  // The three numbers follow the 8-byte magic and end at byte 20, where the payload starts.
  const Version version{le32(b.data() + 8), le32(b.data() + 12), le32(b.data() + 16)};
  b.resize(signed_size);  // shrinking keeps the buffer: no copy of the payload
  return VerifiedPackage{std::move(b), version};
}

}  // namespace qovupd
