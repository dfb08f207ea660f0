/*
 * Finds the settings file, reads it and turns its pairs into a checked OAuthConfig. An explicit
 * path wins, then the environment variable, then a list of candidate places; each route ends in
 * the same reader, which passes the text to the parser. The search settles on one file: once it is
 * chosen, its errors are returned and no other place is tried. The listening address is derived
 * later from the redirect URI of the finished config.
 */
#include "config/oauth_config.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "config/dotenv.hpp"
#include "config/file_io.hpp"
#include "util/env.hpp"
#include "util/exe_path.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProjectFolder = "qov-zura";
constexpr int kCurrentDirLevels = 6;

// Follows symbolic links, so a link to a regular file counts. A status error counts as no file,
// which lets the search go on to the next candidate.
bool is_file(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::is_regular_file(st);
}

ConfigError invalid_redirect(std::string text) {
  return ConfigError::invalid_redirect_uri(std::move(text));
}

}  // namespace

std::string format_config_error(const ConfigError& error) {
  switch (error.kind()) {
    case ConfigError::Kind::NotFound:
      return fmt::format("файл {} не найден (ожидается в корне проекта {} или в текущем каталоге)",
                         kSettingsFileName, kProjectFolder);
    case ConfigError::Kind::Read:
      return fmt::format("не удалось прочитать {}: {}", error.path(), error.detail());
    case ConfigError::Kind::MissingKey:
      return fmt::format("в {} не задано {}", kSettingsFileName, error.detail());
    case ConfigError::Kind::InvalidRedirectUri:
      return fmt::format("некорректный redirect URI: {}", error.detail());
  }
  return {};
}

ConfigSearch ConfigSearch::system() {
  ConfigSearch search;
  search.env = &system_env();
  search.exe_dir = current_exe_dir();
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  // The current directory can be unavailable, for example after it was deleted; it then stays
  // unset and the search skips it.
  if (!ec) search.current_dir = std::move(cwd);
  return search;
}

std::expected<OAuthConfig, ConfigError> load_oauth_config(const std::optional<fs::path>& path) {
  if (path) return read_oauth_config_file(*path);
  // The path is empty here, so the other overload goes straight to the search.
  return load_oauth_config(path, ConfigSearch::system());
}

std::expected<OAuthConfig, ConfigError> load_oauth_config(const std::optional<fs::path>& path,
                                                          const ConfigSearch& search) {
  if (path) return read_oauth_config_file(*path);
  if (search.env != nullptr) {
    // A blank variable counts as unset. A named file that cannot be read is an error and does not
    // fall back to the candidates.
    if (auto named = search.env->get(kSettingsFileVariable); named && !is_blank(*named)) {
      return read_oauth_config_file(path_from_utf8(trim_white_space(*named)));
    }
  }
  std::vector<fs::path> candidates;
  if (search.exe_dir) candidates.push_back(*search.exe_dir / kSettingsFileName);
  if (search.current_dir) {
    fs::path dir = *search.current_dir;
    for (int level = 0; level < kCurrentDirLevels; ++level) {
      candidates.push_back(dir / kSettingsFileName);
      fs::path parent = dir.parent_path();
      // Stops at the top: the parent of a root is the root itself, and a relative path runs out
      // into an empty one. From /a/b the candidates are /a/b/.env, /a/.env and /.env.
      if (parent.empty() || parent == dir) break;
      dir = std::move(parent);
    }
  }
  for (const auto& candidate : candidates) {
    // The first regular file decides, even if a key is missing from it and a later candidate is
    // complete.
    if (is_file(candidate)) return read_oauth_config_file(candidate);
  }
  return std::unexpected(ConfigError::not_found());
}

std::expected<OAuthConfig, ConfigError> read_oauth_config_file(const fs::path& path) {
  // The path is shown to the user; a name that is not UTF-8 is shown with replacement characters.
  std::string shown = utf8_lossy(path_to_utf8(path));
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(ConfigError::read(std::move(shown), bytes.error()));
  if (!utf8_valid(*bytes))
    return std::unexpected(ConfigError::read(std::move(shown), "stream did not contain valid UTF-8"));
  auto config = parse_oauth_config(*bytes);
  // Only this route records a source; a config parsed directly from text has none.
  if (config) config->source_path = path;
  return config;
}

std::expected<OAuthConfig, ConfigError> parse_oauth_config(std::string_view text) {
  auto pairs = parse_dotenv(text);
  // Treats a blank value like an absent key, so "KEY=" followed by spaces is reported as missing,
  // or gets the default in the case of the redirect URI. The result is a trimmed copy.
  auto value_of = [&](std::string_view key) -> std::optional<std::string> {
    auto it = pairs.find(key);
    if (it == pairs.end() || is_blank(it->second)) return std::nullopt;
    return std::string(trim_white_space(it->second));
  };

  OAuthConfig config;
  auto portal = value_of("QOV_OAUTH_PORTAL");
  // Required keys are checked one at a time, so with several missing the error names the first in
  // the order portal, id, secret.
  if (!portal) return std::unexpected(ConfigError::missing_key("QOV_OAUTH_PORTAL"));
  auto client_id = value_of("QOV_OAUTH_CLIENT_ID");
  if (!client_id) return std::unexpected(ConfigError::missing_key("QOV_OAUTH_CLIENT_ID"));
  auto client_secret = value_of("QOV_OAUTH_CLIENT_SECRET");
  if (!client_secret) return std::unexpected(ConfigError::missing_key("QOV_OAUTH_CLIENT_SECRET"));
  config.redirect_uri = value_of("QOV_OAUTH_REDIRECT_URI").value_or(std::string(kDefaultRedirectUri));
  // The loop below drops every trailing slash, not just one. A value made only of slashes becomes
  // empty and goes on to the URL check at the end.
  config.portal = std::move(*portal);
  while (!config.portal.empty() && config.portal.back() == '/') config.portal.pop_back();
  config.client_id = std::move(*client_id);
  config.client_secret = std::move(*client_secret);

  auto redirect = Url::parse_or_error(config.redirect_uri);
  if (!redirect)
    return std::unexpected(invalid_redirect(fmt::format("{} ({})", config.redirect_uri, redirect.error())));
  // Compared as exact text, so other ways of writing a loopback host, such as ::1, are refused.
  auto host = redirect->host();
  if (!host || (*host != "127.0.0.1" && *host != "localhost")) {
    return std::unexpected(invalid_redirect("хост redirect URI должен быть loopback (127.0.0.1/localhost)"));
  }
  if (!redirect->port())
    return std::unexpected(invalid_redirect("в redirect URI нужен явный порт (например, 3230)"));
  if (!Url::parse(config.portal)) {
    return std::unexpected(invalid_redirect(fmt::format("адрес портала некорректен: {}", config.portal)));
  }
  return config;
}

// Parses and checks the URI again because OAuthConfig is a plain struct that can be filled without
// the parser. The default URI gives port 3230 and path /auth/callback.
std::expected<ListenAddress, ConfigError> redirect_listen_address(const OAuthConfig& config) {
  auto url = Url::parse_or_error(config.redirect_uri);
  if (!url)
    return std::unexpected(invalid_redirect(fmt::format("{} ({})", config.redirect_uri, url.error())));
  ListenAddress address;
  address.host = std::string(url->host().value_or("127.0.0.1"));
  if (!url->port()) return std::unexpected(invalid_redirect("нет порта"));
  address.port = *url->port();
  std::string path = url->path();
  // A URI without a path is served at "/", so the result never has an empty path.
  address.path = path.empty() ? std::string(1, '/') : std::move(path);
  return address;
}

}  // namespace qov
