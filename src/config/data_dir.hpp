#pragma once
// The data directory everything persistent lives under, and the file-name-safe portal key.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

class Env;

// May be relative (the last fallback is "."); need not exist.
using DataDir = std::filesystem::path;

// QOV_DATA_DIR; else "QovZura-Data" beside an executable with a "portable.flag" file; else
// LOCALAPPDATA/"QovZura" ("QovZura-Beta-2" with "beta-cache.flag" beside the executable); else
// XDG_DATA_HOME/"qovlite"; else HOME/".local/share/qovlite"; else the current directory; else ".".
// Only reads; creates nothing.
DataDir resolve_data_dir();
DataDir resolve_data_dir(const Env& env, const std::optional<std::filesystem::path>& exe_dir,
                         const std::optional<std::filesystem::path>& current_dir);

// Every character (code point; an invalid byte counts as one) other than ASCII letters, digits,
// "-", "." and "_" becomes one "_".
std::string sanitize_path_component(std::string_view text);

// sanitize_path_component, where a result that would name the folder itself or its parent ("", ".", "..")
// becomes underscores, so the component never leaves the folder it is joined to.
std::string safe_path_component(std::string_view text);

// The portal URL's host as the URL parser writes it, or none when the text is no URL with a host.
std::optional<std::string> portal_url_host(std::string_view portal);

// safe_path_component of the host, or of the whole text when there is no host.
std::string portal_key(std::string_view portal);

}  // namespace qov
