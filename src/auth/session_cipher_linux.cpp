// Session file protection on Linux: libsodium crypto_secretbox (XSalsa20-Poly1305) under a 32-byte
// per-user key file. Implements: key creation (exclusive, 0600, published by link so no reader sees
// half a key), replacement of a key of the wrong size or of another owner (by rename, on save),
// narrowing of a key open to group or others to 0600, sealing with a fresh random nonce, opening
// with MAC check. Not implemented: key rotation; a lost key file makes the stored session
// unreadable (the user signs in again).
#ifndef _WIN32
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string>

#include "auth/session_cipher.hpp"
#include "auth/session_file.hpp"
#include "util/env.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace qov {
namespace {

bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

enum class KeyFault {
  Missing,
  WrongSize,   // nothing sealed under it can be opened: replaced on the next save
  NotOurs,     // another user's file, or not a plain file: never used, replaced on the next save
  Unreadable,  // an error that may pass; left alone
};

std::expected<std::string, KeyFault> read_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::unexpected(KeyFault::Missing);
    return std::unexpected(errno == ELOOP ? KeyFault::NotOurs : KeyFault::Unreadable);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::unexpected(KeyFault::Unreadable);
  }
  // A key someone else owns may be one they know.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    log::warn("auth", "ключ сессии {} не принадлежит пользователю и не используется", path.string());
    return std::unexpected(KeyFault::NotOurs);
  }
  if ((st.st_mode & 077) != 0) {
    if (::fchmod(fd, 0600) != 0) {
      ::close(fd);
      log::warn("auth", "ключ сессии {} доступен другим пользователям и не используется", path.string());
      return std::unexpected(KeyFault::NotOurs);
    }
    log::warn("auth", "ключ сессии {} был доступен другим пользователям; права сужены до 0600",
              path.string());
  }
  std::string key(crypto_secretbox_KEYBYTES + 1, '\0');
  std::size_t have = 0;
  bool failed = false;
  while (have < key.size()) {
    ssize_t n = ::read(fd, key.data() + have, key.size() - have);
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || have != crypto_secretbox_KEYBYTES) {
    sodium_memzero(key.data(), key.size());
    return std::unexpected(failed ? KeyFault::Unreadable : KeyFault::WrongSize);
  }
  key.resize(crypto_secretbox_KEYBYTES);
  return key;
}

std::optional<std::string> create_or_read_key(const std::filesystem::path& path) {
  auto existing = read_key(path);
  if (existing) return std::move(*existing);
  const KeyFault fault = existing.error();
  if (fault == KeyFault::Unreadable) return std::nullopt;
  if (!session_file::create_private_dirs(path.parent_path())) return std::nullopt;
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  std::filesystem::path tmp = path;
  tmp += "." + uuid_v4() + ".tmp";
  auto written = session_file::write_new_synced(tmp, key);
  sodium_memzero(key.data(), key.size());
  if (!written) return std::nullopt;
  if (fault == KeyFault::Missing) {
    // link() never replaces: when another process won the race, its key is the one to use.
    int rc = ::link(tmp.c_str(), path.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (rc != 0 && err != EEXIST) return std::nullopt;
  } else {
    // A damaged or foreign key would fail every later save, even after sign-out: it is replaced in
    // one step. Whatever was sealed under it could not be opened anyway.
    log::warn("auth", "ключ сессии {} {}; создан новый, сохранённый вход потерян", path.string(),
              fault == KeyFault::WrongSize ? "повреждён" : "чужой");
    if (!session_file::replace(tmp, path)) {
      ::unlink(tmp.c_str());
      return std::nullopt;
    }
  }
  // Read back what is on disk now, so racing writers end up with the same key.
  auto on_disk = read_key(path);
  if (!on_disk) return std::nullopt;
  return std::move(*on_disk);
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
