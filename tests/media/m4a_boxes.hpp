/*
 * Assembles big-endian integers, boxes and movie headers as byte strings, so tests can nest them
 * by passing one box as the payload of another.
 */
#pragma once
// Builders of ISO media boxes for the duration probe tests and seeds.
#include <cstdint>
#include <string>

namespace qov::test {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string be64(std::uint64_t v) {
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

// The size field counts its own 8 header bytes: a 16-byte payload gives 24. The type must be four
// characters long.
inline std::string box(const std::string& type, const std::string& payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

inline std::string mvhd_v0(std::uint32_t timescale, std::uint32_t duration) {
  return box("mvhd", std::string(1, '\0') + std::string(3, '\0') + std::string(8, '\0') + be32(timescale) +
                         be32(duration) + std::string(80, '\0'));
}

// Version 1 widens the two times and the duration to 64 bits, so the payload grows from 100 to 112
// bytes.
inline std::string mvhd_v1(std::uint32_t timescale, std::uint64_t duration) {
  return box("mvhd", std::string(1, '\1') + std::string(3, '\0') + std::string(16, '\0') + be32(timescale) +
                         be64(duration) + std::string(80, '\0'));
}

inline std::string ftyp() {
  return box("ftyp", "M4A " + be32(0) + "M4A isom");
}  // 24 bytes

}  // namespace qov::test
