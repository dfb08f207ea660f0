#pragma once
// Builds update packages for the tests, signed with keys derived from fixed seeds.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "updater/package.hpp"

namespace qovupd::testing {

struct SigningKey {
  PublicKey public_key{};
  std::array<std::uint8_t, 64> secret_key{};
};

// Every byte of the seed is `first`, `first + 1`, ...: the same seed always gives the same key.
SigningKey key_from_seed(std::uint8_t first);
// The key the test-only updater program is built with.
SigningKey test_key();
SigningKey other_key();

// A payload of `size` bytes that passes the ELF check.
Bytes elf_payload(std::size_t size, std::uint8_t fill = 0xAB);
// A payload of `size` bytes with "MZ", the PE offset `e` at bytes 60..63 and "PE\0\0" at e
// (when it fits).
Bytes pe_payload(std::size_t size, std::uint32_t e);

// Magic, version, payload, then the signature over all of it.
Bytes build_package(const Version& v, std::span<const std::uint8_t> payload, const SigningKey& key);
// Same layout with arbitrary bytes before the signature (for size and magic cases).
Bytes sign_raw(Bytes unsigned_bytes, const SigningKey& key);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
std::string read_file(const std::filesystem::path& path);

// A fresh folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qovupd::testing
