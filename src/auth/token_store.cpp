/*
 * Decides where a portal's session is kept, and loads, saves and clears it there.
 * choose_token_store turns the configured portal into a TokenStore value, and the other operations
 * branch on its `file` member: present means a sealed file, absent means the credential entry
 * named by `account`. Tokens travel as JSON text, which goes through the cipher only on the file
 * path. The short overloads fill in the system's parts and pass on to the full ones. A session
 * that was never saved loads as an empty optional, not as an error.
 */
#include "auth/token_store.hpp"

#include <filesystem>
#include <system_error>

#include "auth/session_file.hpp"
#include "config/data_dir.hpp"
#include "util/env.hpp"
#include "util/exe_path.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {
namespace {

// DPAPI counts a block's bytes in a 32-bit DWORD, so 4294967295 is the longest length it can
// describe. A text of exactly this size would wrap to 0, hence the `>=` in save_tokens.
constexpr std::uint64_t kBlockLimit = std::uint64_t{1} << 32;

OAuthError store_error(std::string_view text) {
  return OAuthError::store(std::string(text));
}

// Makes "portal//" and "portal" compare equal; a text of slashes alone becomes empty.
std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool portable_flag_beside(const std::optional<std::filesystem::path>& exe_dir) {
  if (!exe_dir) return false;
  // The error_code overload does not throw, so a folder that cannot be examined counts as having
  // no flag.
  std::error_code ec;
  return std::filesystem::is_regular_file(*exe_dir / "portable.flag", ec);
}

// "tokens.dpapi" -> "tokens.<uuid>.tmp" in the same folder.
std::filesystem::path temp_path_for(const std::filesystem::path& file, const UuidSource& uuid) {
  std::filesystem::path tmp = file;
  // The name has to be new each time, because write_new_synced refuses to open a file that already
  // exists.
  tmp.replace_extension(std::string(uuid ? uuid() : uuid_v4()) + ".tmp");
  return tmp;
}

std::expected<std::optional<std::string>, OAuthError> stored_text(const TokenStore& store,
                                                                  const TokenStoreBackends& b) {
  if (store.file) {
    auto raw = session_file::read_all(*store.file);
    if (!raw) {
      if (raw.error().kind == session_file::ReadFailure::TooLarge)
        return std::unexpected(store_error(kBlockTooLargeText));
      return std::unexpected(store_error(raw.error().text));
    }
    // No file means nobody has signed in yet, which callers must be able to tell from a failure.
    if (!*raw) return std::optional<std::string>{};
    // A missing cipher ends in the same error as a block the cipher rejects.
    auto plain = b.cipher ? b.cipher->unprotect(**raw) : std::nullopt;
    if (!plain) return std::unexpected(store_error(kCipherFailedText));
    if (!utf8_valid(*plain)) return std::unexpected(store_error(kCorruptSessionText));
    return std::optional<std::string>(std::move(*plain));
  }
  if (!b.credentials) return std::unexpected(store_error("нет хранилища учётных данных"));
  auto secret = b.credentials->read(store.account);
  if (!secret) return std::unexpected(store_error(secret.error()));
  // The inner optional passes through as it is: empty when there is no entry for this account.
  return std::move(*secret);
}

}  // namespace

TokenStoreBackends TokenStoreBackends::system() {
  return TokenStoreBackends{&system_session_cipher(), &system_credential_store(), system_uuid_source()};
}

TokenStoreContext TokenStoreContext::system() {
  return TokenStoreContext{&system_env(), current_exe_dir(), resolve_data_dir(), &system_credential_store()};
}

std::string portal_host_key(std::string_view portal_url) {
  auto url = Url::parse(portal_url);
  // Portals without a host share this one key; the portal check in load_tokens still tells their
  // sessions apart.
  if (!url || !url->host() || url->host()->empty()) return "unknown";
  return std::string(*url->host());
}

std::filesystem::path session_file_path(const std::filesystem::path& data_dir, std::string_view account) {
  return data_dir / "accounts" / safe_path_component(account) / std::string(kSessionFileName);
}

TokenStore choose_token_store(const OAuthConfig& config) {
  return choose_token_store(config, TokenStoreContext::system());
}

TokenStore choose_token_store(const OAuthConfig& config, const TokenStoreContext& ctx) {
  TokenStore store;
  store.portal = config.portal;
  store.account = portal_host_key(config.portal);
  std::filesystem::path file = session_file_path(ctx.data_dir, store.account);

  std::string choice;
  if (ctx.env)
    if (auto v = ctx.env->get(kTokenStoreVariable)) choice = std::string(trim_white_space(*v));

  bool use_file;
  // The order is the precedence: the flag beside the program wins even over "keyring", then an
  // explicit choice counts. An empty or unknown choice falls through to the probe, which picks the
  // file when the credential store does not answer.
  if (portable_flag_beside(ctx.exe_dir))
    use_file = true;
  else if (choice == "file" || choice == "dpapi")
    use_file = true;
  else if (choice == "keyring")
    use_file = false;
  else
    use_file = !(ctx.credentials && ctx.credentials->answers(store.account, kCredentialProbeWait));
  if (use_file) store.file = std::move(file);
  return store;
}

std::expected<std::optional<TokenSet>, OAuthError> load_tokens(const TokenStore& store) {
  return load_tokens(store, TokenStoreBackends::system());
}

std::expected<std::optional<TokenSet>, OAuthError> load_tokens(const TokenStore& store,
                                                               const TokenStoreBackends& backends) {
  auto text = stored_text(store, backends);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<TokenSet>{};
  auto set = token_set_from_json(**text);
  if (!set) return std::unexpected(store_error(kCorruptSessionText));
  // The account is the host alone, so portals that differ only in port or path share one store.
  // The portal recorded inside the session settles whose it is.
  if (without_trailing_slashes(set->portal) != without_trailing_slashes(store.portal))
    return std::unexpected(store_error(kForeignPortalText));
  return std::optional<TokenSet>(std::move(*set));
}

std::expected<void, OAuthError> save_tokens(const TokenStore& store, const TokenSet& set) {
  return save_tokens(store, set, TokenStoreBackends::system());
}

std::expected<void, OAuthError> save_tokens(const TokenStore& store, const TokenSet& set,
                                            const TokenStoreBackends& backends) {
  std::string json = token_set_to_json(set);
  if (!store.file) {
    if (!backends.credentials) return std::unexpected(store_error("нет хранилища учётных данных"));
    if (auto w = backends.credentials->write(store.account, json); !w)
      return std::unexpected(store_error(w.error()));
    return {};
  }
  const std::filesystem::path& file = *store.file;
  // Opening the temporary file does not create its parent folders, so they must exist first.
  if (auto d = session_file::create_private_dirs(file.parent_path()); !d)
    return std::unexpected(store_error(d.error()));
  if (json.size() >= kBlockLimit) return std::unexpected(store_error(kBlockTooLargeText));
  auto sealed = backends.cipher ? backends.cipher->protect(json) : std::nullopt;
  if (!sealed) return std::unexpected(store_error(kCipherFailedText));
  std::filesystem::path tmp = temp_path_for(file, backends.uuid);
  // The new session is written out in full under another name, so a failure up to here leaves the
  // previous one untouched.
  if (auto w = session_file::write_new_synced(tmp, *sealed); !w)
    return std::unexpected(store_error(w.error()));
  if (auto r = session_file::replace(tmp, file); !r) {
    // Only a failed replace needs this removal, so that no sealed copy stays behind under a name
    // nobody looks for.
    session_file::remove_quietly(tmp);
    return std::unexpected(store_error(r.error()));
  }
  return {};
}

std::expected<void, OAuthError> clear_tokens(const TokenStore& store) {
  return clear_tokens(store, TokenStoreBackends::system());
}

std::expected<void, OAuthError> clear_tokens(const TokenStore& store, const TokenStoreBackends& backends) {
  if (store.file) {
    // An absent file counts as cleared, so clearing twice succeeds.
    if (auto r = session_file::remove_if_present(*store.file); !r)
      return std::unexpected(store_error(r.error()));
    return {};
  }
  if (!backends.credentials) return std::unexpected(store_error("нет хранилища учётных данных"));
  if (auto r = backends.credentials->remove(store.account); !r)
    return std::unexpected(store_error(r.error()));
  return {};
}

}  // namespace qov
