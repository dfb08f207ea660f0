#pragma once
// Where downloaded files go and under which names.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "transport/transport_error.hpp"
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

// Gives a complete part file its name in `folder`: `safe_name`, or "1-name", "2-name", ... when the
// name is taken; nothing is ever replaced and no link planted at a name is followed. The path.
std::expected<std::filesystem::path, std::string> publish_download(PartFile& file,
                                                                   const std::filesystem::path& folder,
                                                                   std::string_view safe_name);

// `bytes` written to a part file in `folder` and published as above; the path, or the system's text.
std::expected<std::filesystem::path, std::string> save_download(const std::filesystem::path& folder,
                                                                std::string_view safe_name,
                                                                std::string_view bytes);

// The text after "Не удалось скачать файл: " for a failed download; the transport's cause stays
// in it ("сетевая ошибка: нет данных от сервера 20 с").
std::string download_failure_text(const DownloadError& error);

}  // namespace qov
