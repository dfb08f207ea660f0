/*
 * Chooses the folder for a download, makes a name that fits the file system, and moves a finished
 * part file to that name. A caller with the bytes in memory uses save_download, which writes,
 * flushes and publishes in that order; one that writes its own part file calls publish_download
 * directly. The error texts for the user are made here too.
 */
#include "worker/downloads.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <system_error>

#include "config/file_io.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "worker/file_io.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

// A variable that is set but blank counts as unset, so the next choice of folder gets its turn.
std::optional<std::string> usable(const Env& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

bool kept_punctuation(char32_t cp) {
  return cp == U' ' || cp == U'(' || cp == U')' || cp == U'-' || cp == U'.' || cp == U'_';
}

}  // namespace

fs::path downloads_dir(const Env& env, const fs::path& data_dir) {
  // Taken as it stands, while the profile and home folders get "Downloads" added.
  if (auto own = usable(env, "QOV_DOWNLOAD_DIR")) return path_from_utf8(*own);
#ifdef _WIN32
  if (auto profile = usable(env, "USERPROFILE")) return path_from_utf8(*profile) / "Downloads";
#endif
  if (auto home = usable(env, "HOME")) return path_from_utf8(*home) / "Downloads";
  return data_dir / "downloads";
}

std::string safe_file_name(std::string_view name) {
  // Both separators count on every platform: "a/b\c.txt" gives "c.txt", and "dir/" gives an empty
  // name that ends as "file".
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string mapped;
  mapped.reserve(name.size());
  utf8_for_each(name, [&](char32_t cp, std::size_t, std::size_t) {
    if (is_alphanumeric(cp) || kept_punctuation(cp))
      utf8_append(mapped, cp);
    else
      mapped.push_back('_');
  });
  // Dots go after the mapping, so ".." becomes empty and ".profile" becomes "profile".
  std::string_view rest = mapped;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (is_blank(rest)) return "file";
  if (rest.size() <= kSafeNameMaxBytes && utf8_count(rest) <= kSafeNameMaxChars) return std::string(rest);
  // The stem gives way so that the type of the file survives the cut.
  std::string_view stem = rest;
  std::string_view extension;
  // The 16 bytes include the dot. A longer ending is treated as part of the stem and may be cut.
  if (auto dot = rest.rfind('.');
      dot != std::string_view::npos && dot > 0 && rest.size() - dot <= kSafeNameMaxExtensionBytes) {
    stem = rest.substr(0, dot);
    extension = rest.substr(dot);
  }
  // Characters are limited first, then bytes. For 200 two-byte letters and ".pdf", 146 letters
  // take 292 bytes, over the budget of 236, so the loop below keeps 118 letters: 240 bytes in all.
  std::size_t bytes = utf8_prefix_bytes(stem, kSafeNameMaxChars - utf8_count(extension));
  const std::size_t budget = kSafeNameMaxBytes - extension.size();
  if (bytes > budget) {
    bytes = 0;
    // The 4 extra bytes keep a character that starts within the budget whole; one cut by substr
    // ends past the budget and is not counted.
    utf8_for_each(stem.substr(0, budget + 4), [&](char32_t, std::size_t offset, std::size_t length) {
      if (offset + length <= budget) bytes = offset + length;
    });
  }
  return std::string(stem.substr(0, bytes)) + std::string(extension);
}

std::expected<fs::path, std::string> publish_download(PartFile& file, const fs::path& folder,
                                                      std::string_view safe_name) {
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = n == 0 ? std::string(safe_name) : fmt::format("{}-{}", n, safe_name);
    const fs::path target = folder / path_from_utf8(name);
    auto moved = file.publish_as(target);
    if (!moved) return std::unexpected(std::move(moved.error()));
    // False means the name is taken, so the next number is tried; an error ends the loop.
    if (*moved) return target;
  }
}

std::expected<fs::path, std::string> save_download(const fs::path& folder, std::string_view safe_name,
                                                   std::string_view bytes) {
  auto file = PartFile::create(folder);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto w = file->write(bytes); !w) return std::unexpected(std::move(w.error()));
  // Must succeed before the name is given, or a full disk could leave an incomplete file under its
  // final name.
  if (auto f = file->flush(); !f) return std::unexpected(std::move(f.error()));
  return publish_download(*file, folder, safe_name);
}

std::string download_failure_text(const DownloadError& error) {
  switch (error.kind) {
    case DownloadError::Kind::HttpStatus:
      return fmt::format("HTTP {} при скачивании", error.status);
    case DownloadError::Kind::TooLarge:
      // Whole division rounds down: a limit of 10'485'760 shows as 10.
      return fmt::format("файл больше {} МБ", error.limit / 1'048'576);
    case DownloadError::Kind::BodyRead:
      return error.cause.empty() ? std::string("не удалось прочитать тело ответа")
                                 : fmt::format("не удалось прочитать тело ответа: {}", error.cause);
    case DownloadError::Kind::Network:
    case DownloadError::Kind::Write:
      return format_download_error(error);
    default:
      return fmt::format("сетевая ошибка: {}", format_download_error(error));
  }
}

}  // namespace qov
