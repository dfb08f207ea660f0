/*
 * Turns a presence snapshot into the text lines under a dialog title. dialog_presence_lines checks
 * that the open dialog is a personal one and takes the person's id from the dialog id, and
 * presence_lines then checks that the snapshot belongs to that person. Each line is added
 * independently, so an unknown status or an unusable time drops only its own line.
 */
#include "views/presence_lines.hpp"

#include <ctime>

#include <fmt/format.h>

#include "util/parse_int.hpp"

namespace qov::views {

std::optional<std::string_view> presence_status_label(std::uint8_t status) {
  switch (status) {
    case kPresenceOffline:
      return "офлайн";
    case kPresenceOnline:
      return "в сети";
    case kPresenceMobileOnline:
      return "в сети (мобильный)";
    case kPresenceAway:
      return "отошёл";
    case kPresenceIdle:
      return "неактивен";
    case kPresenceDnd:
      return "не беспокоить";
    case kPresenceBreak:
      return "перерыв";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> format_local_datetime(std::int64_t ms) {
  if (ms <= 0) return std::nullopt;
  // Years beyond four digits are outside what the pattern writes.
  constexpr std::int64_t kMaxSeconds = 253'402'300'799;  // 9999-12-31 23:59:59 UTC
  // Milliseconds are dropped: 1999 becomes second 1.
  const std::int64_t secs = ms / 1000;
  if (secs > kMaxSeconds) return std::nullopt;
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first and returns 0 on success; the POSIX one takes it
  // last and returns null on failure.
  if (localtime_s(&tm, &tt) != 0) return std::nullopt;
#else
  if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
#endif
  const int year = tm.tm_year + 1900;
  // The limit above is in UTC, so a time zone ahead of it can still reach year 10000.
  if (year > 9999) return std::nullopt;
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, year, tm.tm_hour, tm.tm_min);
}

std::vector<std::string> presence_lines(const std::optional<PresenceFacts>& presence, std::int64_t user_id) {
  std::vector<std::string> out;
  if (!presence || user_id <= 0 || presence->user_id != user_id) return out;
  if (auto label = presence_status_label(presence->status))
    out.push_back(fmt::format("Статус (снимок): {}", *label));
  if (presence->last_activity_ms) {
    if (auto when = format_local_datetime(*presence->last_activity_ms))
      out.push_back(fmt::format("Активность: {}", *when));
  }
  return out;
}

std::vector<std::string> dialog_presence_lines(const Chat* chat, const std::optional<PresenceFacts>& presence,
                                               std::string_view open_dialog_id) {
  // A null chat is let through; the numeric id check below then decides alone.
  if (chat != nullptr && (chat->kind != "user" || chat->dialog_id != open_dialog_id)) return {};
  const std::optional<std::int64_t> id = parse_i64(open_dialog_id);
  if (!id) return {};
  return presence_lines(presence, *id);
}

}  // namespace qov::views
