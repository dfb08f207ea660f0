#include "cache/cache_renewal.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <system_error>

#include "config/file_io.hpp"
#include "util/log.hpp"

namespace qov {

namespace {

bool is_damage(const CacheError& e) {
  return e.kind == CacheError::Kind::Sqlite &&
         (e.sqlite_code == SQLITE_CORRUPT || e.sqlite_code == SQLITE_NOTADB);
}

// SQZura's quick check reads every page and the schema; "ok" is its only good answer. A check that
// could not run (a lock, a read error) proves no damage and keeps the file.
std::optional<CacheError> quick_check_fault(CacheDb& db) {
  auto damage_only = [](sql::SqlError e) -> std::optional<CacheError> {
    CacheError error = CacheError::sqlite(std::move(e));
    if (is_damage(error)) return error;
    return std::nullopt;
  };
  auto st = db.conn().prepare("PRAGMA quick_check(1)");
  if (!st) return damage_only(std::move(st.error()));
  auto row = st->step();
  if (!row) return damage_only(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto text = st->text(0);
  if (!text) return damage_only(std::move(text.error()));
  if (*text != "ok") return CacheError::sqlite({SQLITE_CORRUPT, *text});
  return std::nullopt;
}

std::string broken_name(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
                        int attempt) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::string name = fmt::format("{}.broken-{:%Y%m%d-%H%M%S}", path_to_utf8(path.filename()), fmt::gmtime(t));
  if (attempt > 0) name += fmt::format("-{}", attempt);
  return name;
}

// The file and its journal files under one free "broken" name; none when the rename fails.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::path target;
  for (int attempt = 0;; ++attempt) {
    target = path.parent_path() / path_from_utf8(broken_name(path, now, attempt));
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) break;
  }
  std::filesystem::rename(path, target, ec);
  if (ec) {
    log::warn("cache", "повреждённый кэш {} не удалось отложить: {}", path_to_utf8(path), ec.message());
    return std::nullopt;
  }
  // A journal left beside a fresh file would be replayed into it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path journal = path;
    journal += suffix;
    if (!std::filesystem::exists(std::filesystem::symlink_status(journal, ec))) continue;
    std::filesystem::path moved = target;
    moved += suffix;
    std::filesystem::rename(journal, moved, ec);
    if (ec) std::filesystem::remove(journal, ec);
  }
  return target;
}

}  // namespace

CacheOpening open_or_renew_cache(const std::filesystem::path& path, PageCheck check,
                                 std::chrono::system_clock::time_point now) {
  std::optional<CacheError> damage;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::is_directory(status)) {
    damage = CacheError::sqlite({SQLITE_CANTOPEN, "на месте файла кэша папка"});
  } else {
    CacheOpening first{open_cache(path), std::nullopt};
    if (first.db && check == PageCheck::Quick) {
      if (auto fault = quick_check_fault(*first.db)) {
        damage = std::move(*fault);
        first.db = std::unexpected(*damage);  // closes the file before it is moved
      }
    } else if (!first.db && is_damage(first.db.error())) {
      damage = first.db.error();
    }
    if (!damage) return first;
  }
  auto moved = move_aside(path, now);
  if (!moved) return CacheOpening{std::unexpected(std::move(*damage)), std::nullopt};
  log::warn("cache", "кэш {} повреждён ({}), отложен как {}; начат новый кэш", path_to_utf8(path),
            format_cache_error(*damage), path_to_utf8(moved->filename()));
  return CacheOpening{open_cache(path), std::move(moved)};
}

}  // namespace qov
