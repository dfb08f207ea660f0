/*
 * Loads and saves one account's notification switches as a small JSON file, and keeps the running
 * notifier in step with them. Loading falls back to defaults on failure, while saving reports the
 * failed step. Applying switches the notifier first, then saves, and undoes the switch if the save
 * fails, so the state ends up describing what is really in effect.
 */
#include "config/notification_prefs.hpp"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "config/file_io.hpp"
#include "json/json_writer.hpp"
#include "json/strict_json.hpp"
#include "util/errno_text.hpp"
#include "util/log.hpp"

namespace qov {

namespace fs = std::filesystem;

fs::path notification_settings_path(const DataDir& data_dir, std::string_view portal, std::int64_t user_id) {
  return data_dir / "settings" / portal_key(portal) / (std::to_string(user_id) + ".json");
}

std::string notification_prefs_json(const NotificationPrefs& prefs) {
  JsonWriter w;
  w.begin_object();
  w.key("enabled").boolean(prefs.enabled);
  w.key("show_text").boolean(prefs.show_text);
  w.key("sound").boolean(prefs.sound);
  w.end_object();
  return w.take();
}

std::optional<NotificationPrefs> parse_notification_prefs(std::string_view text) {
  auto object = parse_strict_json_object(text);
  if (!object) return std::nullopt;
  // A key given twice makes the file invalid, whether or not it is one of ours.
  std::set<std::string_view> seen;
  for (const auto& member : *object) {
    if (!seen.insert(member.key).second) return std::nullopt;
  }
  JsonFields fields(*object);
  NotificationPrefs prefs;
  prefs.enabled = fields.req_bool("enabled");
  prefs.show_text = fields.req_bool("show_text");
  // Unlike the other two, this key may be absent and then stays false; a value that is present but
  // not a boolean still rejects the file.
  if (const StrictJson* sound = fields.find("sound")) {
    auto b = sound->as_bool();
    if (!b) return std::nullopt;
    prefs.sound = *b;
  }
  if (!fields.ok()) return std::nullopt;
  return prefs;
}

NotificationPrefs load_notification_prefs(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return {};
  return parse_notification_prefs(*bytes).value_or(NotificationPrefs{});
}

std::expected<void, std::string> save_notification_prefs(const fs::path& path,
                                                         const NotificationPrefs& prefs) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(error_code_text(ec));
  }
  fs::path tmp = path;
  // Appends to the file name without a separator, so 42.json becomes 42.json.tmp in the same
  // directory and the rename stays within one file system.
  tmp += ".tmp";
  // Synced before the rename, so the final name is not given to contents that are still waiting to
  // reach the disk.
  if (auto written = write_file_bytes(tmp, notification_prefs_json(prefs), true); !written) {
    return std::unexpected(written.error());
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    // A separate code keeps the rename's reason in ec for the message below.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(error_code_text(ec));
  }
  return {};
}

NotificationPrefsOutcome apply_notification_prefs(NotificationPrefsState& state, NotifierSwitch& notifier,
                                                  const fs::path& path, const NotificationPrefs& next) {
  const NotificationPrefs old = state.prefs;
  // Compared with the notifier's actual state, not with the old preference, since the two are held
  // separately and may differ.
  if (next.enabled != state.notifier_on) {
    if (auto switched = notifier.set_notifications_enabled(next.enabled); !switched) {
      // Nothing has been stored yet, so the old preferences remain in effect.
      return {old, switched.error()};
    }
    state.notifier_on = next.enabled;
  }
  state.prefs = next;
  auto saved = save_notification_prefs(path, next);
  if (saved) return {next, std::nullopt};

  // If off was changed to on and the save failed, the notifier is on here and is switched off
  // again. Should that fail too, the outcome shows enabled as true with the old show_text and
  // sound.
  if (old.enabled != state.notifier_on) {
    if (auto back = notifier.set_notifications_enabled(old.enabled); back) {
      state.notifier_on = old.enabled;
    } else {
      log::warn("notifications", "switching the notifier back failed: {}", back.error());
    }
  }
  // The notifier may still be in its new state; what is shown must be what is in effect.
  NotificationPrefs in_effect = old;
  in_effect.enabled = state.notifier_on;
  state.prefs = in_effect;
  return {in_effect, fmt::format("не удалось сохранить настройки: {}", saved.error())};
}

}  // namespace qov
