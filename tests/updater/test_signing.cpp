/*
 * Supplies the updater tests with keys, payloads, signed packages and scratch files.
 * `build_package` lays out the magic, the version and the payload and hands them to `sign_raw`,
 * which appends a detached Ed25519 signature; tests that need a malformed but validly signed
 * package call `sign_raw` directly. Keys are derived again from a fixed seed on each call, so no
 * key is stored in between.
 */
#include "updater/test_signing.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qovupd::testing {

SigningKey key_from_seed(std::uint8_t first) {
  // A repeated call returns 1, not an error, so calling this for each key is fine; only a negative
  // result means failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  std::uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(first + i);
  SigningKey k;
  crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), seed);
  return k;
}

SigningKey test_key() {
  return key_from_seed(0x51);
}
SigningKey other_key() {
  return key_from_seed(0x07);
}

Bytes elf_payload(std::size_t size, std::uint8_t fill) {
  Bytes p(size, fill);
  const std::uint8_t magic[4] = {0x7F, 'E', 'L', 'F'};
  std::memcpy(p.data(), magic, std::min<std::size_t>(4, size));
  return p;
}

Bytes pe_payload(std::size_t size, std::uint32_t e) {
  Bytes p(size, 0x11);
  p[0] = 'M';
  p[1] = 'Z';
  // Writes bytes 60 to 63, so `size` must be at least 64.
  for (int i = 0; i < 4; ++i) p[60 + i] = static_cast<std::uint8_t>(e >> (8 * i));
  const std::uint8_t pe[4] = {'P', 'E', 0, 0};
  // Writes only what fits: with `size` 100 and `e` 97, three of the four bytes.
  for (std::size_t i = 0; i < 4 && e + i < size; ++i) p[e + i] = pe[i];
  return p;
}

Bytes sign_raw(Bytes b, const SigningKey& key) {
  std::uint8_t sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, b.data(), b.size(), key.secret_key.data());
  b.insert(b.end(), std::begin(sig), std::end(sig));
  return b;
}

Bytes build_package(const Version& v, std::span<const std::uint8_t> payload, const SigningKey& key) {
  Bytes b(kPackageMagic.begin(), kPackageMagic.end());
  for (std::uint32_t n : {v.major, v.minor, v.patch}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return sign_raw(std::move(b), key);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a test must check separately that it
  // exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qovupd-test-XXXXXX").string();
  // `mkdtemp` replaces the X's inside `templ` itself, so the string holds the real name
  // afterwards.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // Canonical, like the folder the updater derives from its own resolved path.
  path_ = std::filesystem::canonical(templ);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qovupd::testing
