#pragma once
// Protection of the session file for the current user. Windows: DPAPI. Linux: libsodium secretbox
// under a per-user key file in the user's config folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

class Env;

class SessionCipher {
 public:
  virtual ~SessionCipher() = default;
  // None on any failure; the caller reports one fixed text for all of them.
  virtual std::optional<std::string> protect(std::string_view plain) const = 0;
  virtual std::optional<std::string> unprotect(std::string_view sealed) const = 0;
};

#ifndef _WIN32
// XDG_CONFIG_HOME/qovlite/session.key, else HOME/.config/qovlite/session.key; none without either.
std::optional<std::filesystem::path> default_session_key_path(const Env& env);

// Sealed form: 24-byte nonce, then the secretbox (MAC and cipher text). The key file holds 32 random
// bytes, mode 0600, its folders 0700; `protect` creates it when missing, `unprotect` never does.
class SecretboxSessionCipher final : public SessionCipher {
 public:
  explicit SecretboxSessionCipher(std::optional<std::filesystem::path> key_path)
      : key_path_(std::move(key_path)) {}
  std::optional<std::string> protect(std::string_view plain) const override;
  std::optional<std::string> unprotect(std::string_view sealed) const override;

 private:
  std::optional<std::filesystem::path> key_path_;
};
#endif

// The cipher of this platform for the running user.
const SessionCipher& system_session_cipher();

}  // namespace qov
