// Session file protection on Linux: libsodium crypto_secretbox (XSalsa20-Poly1305) under a 32-byte
// per-user key file. Implements: key creation (exclusive, 0600, published by link so no reader sees
// half a key), sealing with a fresh random nonce, opening with MAC check. Not implemented: key
// rotation; a lost key file makes the stored session unreadable (the user signs in again).
#ifndef _WIN32
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "auth/session_cipher.hpp"
#include "auth/session_file.hpp"
#include "util/env.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace qov {
namespace {

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<std::string> read_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string key(crypto_secretbox_KEYBYTES + 1, '\0');
  std::size_t have = 0;
  while (have < key.size()) {
    ssize_t n = ::read(fd, key.data() + have, key.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (have != crypto_secretbox_KEYBYTES) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  key.resize(crypto_secretbox_KEYBYTES);
  return key;
}

std::optional<std::string> create_or_read_key(const std::filesystem::path& path) {
  if (auto k = read_key(path)) return k;
  if (!session_file::create_private_dirs(path.parent_path())) return std::nullopt;
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  std::filesystem::path tmp = path;
  tmp += "." + uuid_v4() + ".tmp";
  if (!session_file::write_new_synced(tmp, key)) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  // link() never replaces: when another process won the race, its key is the one to use.
  int rc = ::link(tmp.c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) return key;
  sodium_memzero(key.data(), key.size());
  if (err == EEXIST) return read_key(path);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> default_session_key_path(const Env& env) {
  auto usable = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    auto v = env.get(name);
    if (!v || trim_white_space(*v).empty()) return std::nullopt;
    std::filesystem::path p(*v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
  };
  if (auto x = usable("XDG_CONFIG_HOME")) return *x / "qovlite" / "session.key";
  if (auto h = usable("HOME")) return *h / ".config" / "qovlite" / "session.key";
  return std::nullopt;
}

std::optional<std::string> SecretboxSessionCipher::protect(std::string_view plain) const {
  if (!sodium_ready() || !key_path_) return std::nullopt;
  auto key = create_or_read_key(*key_path_);
  if (!key) return std::nullopt;
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  int rc = crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                                 reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                                 reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return std::nullopt;
  return out;
}

std::optional<std::string> SecretboxSessionCipher::unprotect(std::string_view sealed) const {
  if (!sodium_ready() || !key_path_) return std::nullopt;
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  auto key = read_key(*key_path_);
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                      nonce + crypto_secretbox_NONCEBYTES,
                                      sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                      reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(key->data(), key->size());
  if (rc != 0) return std::nullopt;
  return out;
}

const SessionCipher& system_session_cipher() {
  static const SecretboxSessionCipher cipher(default_session_key_path(system_env()));
  return cipher;
}

}  // namespace qov
#endif
