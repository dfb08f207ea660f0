#pragma once
// Where the session is kept between runs: the protected session file "tokens.dpapi" or the
// credential entry, chosen per portal; load, save (atomic replace) and clear.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/credential_store.hpp"
#include "auth/oauth_error.hpp"
#include "auth/session_cipher.hpp"
#include "auth/token_set.hpp"
#include "config/oauth_config.hpp"
#include "util/uuid.hpp"

namespace qov {

class Env;

inline constexpr std::string_view kTokenStoreVariable = "QOV_TOKEN_STORE";
inline constexpr std::string_view kSessionFileName = "tokens.dpapi";

// A plain value; holds no handle. `file` present: the session file; absent: the credential entry.
struct TokenStore {
  std::string portal;
  std::string account;
  std::optional<std::filesystem::path> file;
  friend bool operator==(const TokenStore&, const TokenStore&) = default;
};

// The platform parts the operations use; the system's by default, fakes in tests.
struct TokenStoreBackends {
  const SessionCipher* cipher = nullptr;
  const CredentialStore* credentials = nullptr;
  UuidSource uuid;
  static TokenStoreBackends system();
};

// What the choice looks at; the system's by default.
struct TokenStoreContext {
  const Env* env = nullptr;
  std::optional<std::filesystem::path> exe_dir;
  std::filesystem::path data_dir;
  const CredentialStore* credentials = nullptr;
  static TokenStoreContext system();
};

// Lower-case ASCII host without port, user or path; "unknown" when there is none.
std::string portal_host_key(std::string_view portal_url);

std::filesystem::path session_file_path(const std::filesystem::path& data_dir, std::string_view account);

TokenStore choose_token_store(const OAuthConfig& config);
TokenStore choose_token_store(const OAuthConfig& config, const TokenStoreContext& context);

std::expected<std::optional<TokenSet>, OAuthError> load_tokens(const TokenStore& store);
std::expected<std::optional<TokenSet>, OAuthError> load_tokens(const TokenStore& store,
                                                               const TokenStoreBackends& backends);
std::expected<void, OAuthError> save_tokens(const TokenStore& store, const TokenSet& set);
std::expected<void, OAuthError> save_tokens(const TokenStore& store, const TokenSet& set,
                                            const TokenStoreBackends& backends);
std::expected<void, OAuthError> clear_tokens(const TokenStore& store);
std::expected<void, OAuthError> clear_tokens(const TokenStore& store, const TokenStoreBackends& backends);

// The texts of the store's own failures.
inline constexpr std::string_view kBlockTooLargeText = "Слишком большой блок DPAPI";
inline constexpr std::string_view kCipherFailedText = "Windows DPAPI: не удалось обработать сессию";
inline constexpr std::string_view kCorruptSessionText = "Повреждённая сессия";
inline constexpr std::string_view kForeignPortalText = "Сессия другого портала";

}  // namespace qov
