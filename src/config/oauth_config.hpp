#pragma once
// OAuth settings from the settings file ".env": where the file is found, how it is read and
// validated, and the loopback address the sign-in listens on. The keys are never taken from the
// process environment.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

class Env;

inline constexpr std::string_view kSettingsFileName = ".env";
inline constexpr std::string_view kSettingsFileVariable = "QOV_ENV_FILE";
inline constexpr std::string_view kDefaultRedirectUri = "http://127.0.0.1:3230/auth/callback";

// Copied by value to each user. Holds the client secret: never log or show it.
struct OAuthConfig {
  std::string portal;         // trimmed, no trailing "/"
  std::string client_id;      // trimmed, never empty
  std::string client_secret;  // trimmed, never empty
  std::string redirect_uri;   // trimmed, loopback host with an explicit port
  std::optional<std::filesystem::path> source_path;
};

class ConfigError {
 public:
  enum class Kind { NotFound, Read, MissingKey, InvalidRedirectUri };

  static ConfigError not_found() { return ConfigError(Kind::NotFound, {}, {}); }
  static ConfigError read(std::string path, std::string io_error) {
    return ConfigError(Kind::Read, std::move(path), std::move(io_error));
  }
  static ConfigError missing_key(std::string_view key) {
    return ConfigError(Kind::MissingKey, {}, std::string(key));
  }
  static ConfigError invalid_redirect_uri(std::string text) {
    return ConfigError(Kind::InvalidRedirectUri, {}, std::move(text));
  }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }      // Read
  const std::string& detail() const { return detail_; }  // Read: I/O error; MissingKey: key; else the text
  friend bool operator==(const ConfigError&, const ConfigError&) = default;

 private:
  ConfigError(Kind kind, std::string path, std::string detail)
      : kind_(kind), path_(std::move(path)), detail_(std::move(detail)) {}
  Kind kind_;
  std::string path_;
  std::string detail_;
};

std::string format_config_error(const ConfigError& error);

struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// Where the search looks besides the named file; the system's values by default.
struct ConfigSearch {
  const Env* env = nullptr;  // QOV_ENV_FILE
  std::optional<std::filesystem::path> exe_dir;
  std::optional<std::filesystem::path> current_dir;
  static ConfigSearch system();
};

// With a path: exactly that file. Without: QOV_ENV_FILE, else ".env" beside the executable, else in
// the current directory and its five nearest ancestors.
std::expected<OAuthConfig, ConfigError> load_oauth_config(
    const std::optional<std::filesystem::path>& path = {});
std::expected<OAuthConfig, ConfigError> load_oauth_config(const std::optional<std::filesystem::path>& path,
                                                          const ConfigSearch& search);

std::expected<OAuthConfig, ConfigError> read_oauth_config_file(const std::filesystem::path& path);
std::expected<OAuthConfig, ConfigError> parse_oauth_config(std::string_view text);

std::expected<ListenAddress, ConfigError> redirect_listen_address(const OAuthConfig& config);

}  // namespace qov
