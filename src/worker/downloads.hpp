#pragma once
// Where downloaded files go and under which names.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/env.hpp"
#include "worker/file_io.hpp"

namespace qov {

inline constexpr std::size_t kSafeNameMaxChars = 150;
// Linux takes 255 bytes in a name; the rest is room for the "n-" of a taken name.
inline constexpr std::size_t kSafeNameMaxBytes = 240;
inline constexpr std::size_t kSafeNameMaxExtensionBytes = 16;

// QOV_DOWNLOAD_DIR, else the user's "Downloads" folder, else data_dir/downloads; resolved anew for
// every download.
std::filesystem::path downloads_dir(const Env& env, const std::filesystem::path& data_dir);

// The last path component with everything but letters, digits, space and "()-._" replaced by '_',
// leading dots dropped, cut to 150 characters and 240 bytes on a character boundary (a short
// extension kept); "file" when nothing usable is left.
std::string safe_file_name(std::string_view name);

// Writes `bytes` under `safe_name` in `folder`, or under "1-name", "2-name", ... when the name is
// taken; never follows a link planted at a name. The path written, or the system's error text.
std::expected<std::filesystem::path, std::string> save_download(const std::filesystem::path& folder,
                                                                std::string_view safe_name,
                                                                std::string_view bytes);

// As save_download, but the bytes come from `fill`, which writes them into the new file as they
// arrive (a streamed download) and gives the failure text when it cannot. A file whose filling
// failed is removed again; the path kept, or the failure text.
using DownloadFill = std::function<std::expected<void, std::string>(NewFile& file)>;
std::expected<std::filesystem::path, std::string> save_download_streamed(const std::filesystem::path& folder,
                                                                         std::string_view safe_name,
                                                                         const DownloadFill& fill);

}  // namespace qov
