/*
 * Chooses the data directory and turns portal texts into folder names. The first usable source
 * wins, in a fixed order of environment variables and marker files beside the executable. The
 * overload without arguments gathers the real environment and paths, and the other decides from
 * what it is given. For names, portal_key prefers the URL's host and passes it through the
 * sanitizing functions.
 */
#include "config/data_dir.hpp"

#include <system_error>

#include "config/file_io.hpp"
#include "util/env.hpp"
#include "util/exe_path.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

// A blank variable counts as unset, so the search moves on instead of yielding an empty path.
std::optional<std::string> usable(const Env& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

bool marker_file(const std::optional<fs::path>& exe_dir, std::string_view name) {
  if (!exe_dir) return false;
  // With an error code, status reports failures without throwing; an unreadable marker then counts
  // as absent.
  std::error_code ec;
  auto st = fs::status(*exe_dir / name, ec);
  return !ec && fs::is_regular_file(st);
}

}  // namespace

DataDir resolve_data_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  // When the current directory cannot be read, none is passed and the last fallback becomes ".".
  return resolve_data_dir(system_env(), current_exe_dir(), ec ? std::nullopt : std::optional<fs::path>(cwd));
}

DataDir resolve_data_dir(const Env& env, const std::optional<fs::path>& exe_dir,
                         const std::optional<fs::path>& current_dir) {
  if (auto dir = usable(env, "QOV_DATA_DIR")) return path_from_utf8(*dir);
  if (marker_file(exe_dir, "portable.flag")) return *exe_dir / "QovZura-Data";
  if (auto dir = usable(env, "LOCALAPPDATA")) {
    return path_from_utf8(*dir) / (marker_file(exe_dir, "beta-cache.flag") ? "QovZura-Beta-2" : "QovZura");
  }
  if (auto dir = usable(env, "XDG_DATA_HOME")) return path_from_utf8(*dir) / "qovlite";
  if (auto dir = usable(env, "HOME")) return path_from_utf8(*dir) / ".local/share/qovlite";
  if (current_dir) return *current_dir;
  return ".";
}

std::string sanitize_path_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  utf8_for_each(text, [&](char32_t cp, std::size_t, std::size_t) {
    bool keep = (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') ||
                cp == '-' || cp == '.' || cp == '_';
    // The cast loses nothing, because only ASCII is kept. A letter of several bytes becomes one
    // underscore: "чат.ru" gives "___.ru".
    out += keep ? static_cast<char>(cp) : '_';
  });
  return out;
}

std::optional<std::string> portal_url_host(std::string_view portal) {
  auto url = Url::parse(portal);
  if (!url || !url->host()) return std::nullopt;
  return std::string(*url->host());
}

std::string safe_path_component(std::string_view text) {
  std::string key = sanitize_path_component(text);
  // Keeps the length, with at least one character: "" and "." become "_", and ".." becomes "__".
  if (key.empty() || key == "." || key == "..") return std::string(key.empty() ? 1 : key.size(), '_');
  return key;
}

// Portal texts that differ only in the URL's path share one key.
std::string portal_key(std::string_view portal) {
  auto host = portal_url_host(portal);
  return safe_path_component(host ? std::string_view(*host) : portal);
}

}  // namespace qov
