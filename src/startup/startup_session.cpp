#include "startup/startup_session.hpp"

#include <fmt/format.h>

#include "auth/token_store.hpp"
#include "cache/cache_db.hpp"
#include "cache/cache_renewal.hpp"
#include "cache/messages.hpp"

namespace qov {

namespace {

constexpr std::int64_t kOpenDialogMessageLimit = 200;

// A failure of any of these reads leaves an empty list, never an error.
// The dialog is opened even when its cache cannot be read: the worker loads it from the portal.
void preload_open_dialog(const std::filesystem::path& path, const std::string& dialog_id,
                         StartupSnapshot& snapshot) {
  snapshot.open_dialog = dialog_id;
  auto db = open_cache(path);
  if (!db) return;
  auto messages = load_messages(*db, dialog_id, kOpenDialogMessageLimit);
  snapshot.messages = messages ? std::move(*messages) : std::vector<ChatMessage>{};
  auto readers = load_readers(*db, dialog_id);
  snapshot.readers = readers ? std::move(*readers) : std::vector<ReaderEntry>{};
}

}  // namespace

std::expected<std::optional<TokenSet>, OAuthError> load_stored_tokens(const OAuthConfig& config) {
  return load_tokens(choose_token_store(config));
}

User fallback_own_user(std::int64_t user_id) {
  User u;
  u.id = user_id;
  u.name = fmt::format("Пользователь {}", user_id);
  return u;
}

StartupSession load_startup_session(const OAuthConfig& config, const DataDir& data_dir,
                                    const std::optional<std::string>& open_dialog,
                                    const TokenLoader& load_tokens) {
  StartupSession s;
  auto stored = load_tokens(config);
  if (!stored) {
    s.startup_error = "Хранилище токенов: " + format_oauth_error(stored.error());
    return s;
  }
  if (!*stored) return s;
  s.tokens = std::move(**stored);
  const std::int64_t user_id = s.tokens->user_id;
  if (user_id != 0) {
    const auto path = cache_path(data_dir, config.portal, user_id);
    // A damaged file is moved aside here already, so that the first frame shows no half-read cache.
    if (auto db = std::move(open_or_renew_cache(path, PageCheck::Skip).db); !db) {
      const std::string why = format_cache_error(db.error());
      s.startup_error = "Не удалось открыть кэш: " + why;
      s.cache_notice = "Работа без кэша: " + why;  // as the worker says it once it runs
    } else if (auto snapshot = load_startup_snapshot(*db, user_id); !snapshot) {
      s.startup_error = "Не удалось прочитать кэш: " + format_cache_error(snapshot.error());
    } else {
      s.snapshot = std::move(*snapshot);
      s.own_user = s.snapshot.own_user;
    }
    if (open_dialog) preload_open_dialog(path, *open_dialog, s.snapshot);
  }
  if (!s.own_user) s.own_user = fallback_own_user(user_id);
  return s;
}

}  // namespace qov
