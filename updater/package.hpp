#pragma once
// The signed update package: byte layout, limits and the checks that make it acceptable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.hpp"

namespace qovupd {

using Bytes = std::vector<std::uint8_t>;
using PublicKey = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kPackageMagic = "QOVLITE1";
inline constexpr std::size_t kPayloadOffset = 20;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kMinPackageSize = 148;
inline constexpr std::size_t kMaxPackageSize = 134'217'812;
inline constexpr std::size_t kPackageReadLimit = kMaxPackageSize + 1;

inline constexpr std::string_view kBadPackageText = "Неверный пакет или подпись Qov Zura";
inline constexpr std::string_view kChooseFileText = "Выберите файл обновления";

// Which executable format the payload must have: the client is shipped as a PE image on Windows
// and as an ELF file elsewhere.
enum class ExecutableKind { pe, elf };

#ifdef _WIN32
inline constexpr ExecutableKind kNativeExecutable = ExecutableKind::pe;
#else
inline constexpr ExecutableKind kNativeExecutable = ExecutableKind::elf;
#endif

struct VerifiedPackage {
  Bytes signed_bytes;  // magic, version and payload; the signature is cut off
  Version version;
  std::span<const std::uint8_t> payload() const {
    return std::span<const std::uint8_t>(signed_bytes).subspan(kPayloadOffset);
  }
};

// 64 hex digits, either case; anything else gives no key.
std::optional<PublicKey> parse_public_key_hex(std::string_view hex);

bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);

bool looks_like_pe(std::span<const std::uint8_t> payload);
bool looks_like_elf(std::span<const std::uint8_t> payload);

// Without a key every package is refused: an updater built without one must not install anything.
std::expected<VerifiedPackage, std::string> verify_package(Bytes bytes, const std::optional<PublicKey>& key,
                                                           ExecutableKind kind = kNativeExecutable);

}  // namespace qovupd
