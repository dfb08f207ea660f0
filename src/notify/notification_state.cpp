/*
 * Decides which fetched messages become balloons and passes them to the backend. Both collectors
 * raise a dialog's last-seen id before they apply the filters, so a message rejected once is not
 * offered again by either path. Until the first chat-list pass has set `primed`, neither yields an
 * item. Titles, bodies and the sound flag are fixed at the moment of choice, while
 * show_notifications checks `enabled` and `active` again when the batch is shown.
 */
#include "notify/notification_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "bbcode/bbcode.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace qov {

namespace {

constexpr std::int64_t kEarlyGraceMs = 5000;

// Messages dated up to 5 s before the state was built still count: with enabled_at_ms 100000 the
// bound is 95000. Close to the type's minimum the subtraction would overflow, so the bound then
// stays at the minimum.
std::int64_t oldest_allowed_date(const NotificationState& state) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  return state.enabled_at_ms < lowest + kEarlyGraceMs ? lowest : state.enabled_at_ms - kEarlyGraceMs;
}

// The sign is tested before the cast, because a negative id would turn into a huge unsigned value
// that could equal a real one.
bool is_own(const NotificationState& state, std::int64_t author_id) {
  return author_id > 0 && static_cast<std::uint64_t>(author_id) == state.own_user_id;
}

bool is_open(const NotificationContext& context, std::string_view dialog_id) {
  return context.open_dialog && *context.open_dialog == dialog_id;
}

// The window rules both entry points share: in lock mode only the locked dialog; never the dialog the
// user is looking at.
bool hidden_by_window(const NotificationContext& context, std::string_view dialog_id) {
  // With no dialog open nothing matches, so lock mode then hides every dialog.
  if (context.lock_mode && !is_open(context, dialog_id)) return true;
  return is_open(context, dialog_id) && context.window_active;
}

std::string notification_title(std::string_view chat_title, std::string_view dialog_id) {
  std::string title = notification_preview(chat_title, 80);
  if (title.empty()) title = fmt::format("Чат {}", dialog_id);
  return title;
}

std::string notification_body(const NotificationState& state, std::string_view markup, bool has_file) {
  const char* fallback = has_file ? "Вложение" : "Новое сообщение";
  if (!state.show_text) return fallback;
  std::string plain = bbcode_to_plain_text(markup);
  // Tested after the markup is stripped, so a message that consists of tags alone gets the
  // fallback text too.
  if (is_blank(plain)) return fallback;
  return notification_preview(plain, 120);
}

}  // namespace

NotificationState& NotificationState::operator=(NotificationState&& other) noexcept {
  if (this != &other) {
    // The old backend is shut down before its pointer is overwritten; a defaulted move would only
    // destroy it. The source is left without a backend, which its destructor checks for.
    if (backend) backend->shutdown();
    backend = std::move(other.backend);
    last_seen = std::move(other.last_seen);
    own_user_id = other.own_user_id;
    enabled_at_ms = other.enabled_at_ms;
    enabled = other.enabled;
    show_text = other.show_text;
    sound = other.sound;
    primed = other.primed;
    active = other.active;
  }
  return *this;
}

NotificationState::~NotificationState() {
  if (backend) backend->shutdown();
}

NewNotificationState new_notification_state(std::uint64_t own_user_id, const NotificationPrefs& prefs,
                                            std::int64_t now_ms,
                                            std::unique_ptr<NotificationBackend> backend) {
  NewNotificationState out;
  NotificationState& state = out.state;
  state.backend = std::move(backend);
  state.own_user_id = own_user_id;
  state.enabled_at_ms = now_ms;
  state.show_text = prefs.show_text;
  state.sound = prefs.sound;
  // If the backend refuses to start, both flags stay false and the caller gets a warning. The
  // state remains usable: the collectors go on raising the last-seen ids, they just choose
  // nothing.
  if (prefs.enabled && state.backend) {
    if (auto on = state.backend->set_enabled(true); on) {
      state.enabled = true;
      state.active = true;
    } else {
      out.warning = fmt::format("не удалось включить уведомления: {}", on.error());
    }
  }
  return out;
}

NewNotificationState new_notification_state(std::uint64_t own_user_id, const NotificationPrefs& prefs,
                                            std::int64_t now_ms, ClickSink on_click) {
  return new_notification_state(own_user_id, prefs, now_ms,
                                std::make_unique<Notifier>(own_user_id, std::move(on_click)));
}

void note_last_seen_message(NotificationState& state, std::string_view dialog_id, std::int64_t message_id) {
  // Inserts 0 for a new dialog, so even an id of 0 or less makes the dialog known. The stored
  // value never goes down.
  auto [it, inserted] = state.last_seen.try_emplace(std::string(dialog_id), 0);
  if (it->second < message_id) it->second = message_id;
}

std::vector<NotificationItem> collect_message_notifications(NotificationState& state,
                                                            std::string_view dialog_id,
                                                            std::string_view chat_title, bool muted,
                                                            std::span<const ChatMessage> messages,
                                                            const NotificationContext& context) {
  std::vector<const ChatMessage*> ordered;
  ordered.reserve(messages.size());
  for (const ChatMessage& m : messages) ordered.push_back(&m);
  // Ascending order is needed because `last` climbs in the loop below: with last 4 and ids 7, 5,
  // taking 7 first would drop 5 as already seen. A repeated id passes once.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ChatMessage* a, const ChatMessage* b) { return a->id < b->id; });

  std::vector<NotificationItem> items;
  auto entry = state.last_seen.find(std::string(dialog_id));
  if (entry == state.last_seen.end()) {
    // First sighting: the newest positive id becomes the baseline.
    if (!ordered.empty() && ordered.back()->id > 0) {
      state.last_seen.emplace(std::string(dialog_id), ordered.back()->id);
    }
    return items;
  }
  std::int64_t last = entry->second;
  const std::int64_t oldest = oldest_allowed_date(state);
  for (const ChatMessage* m : ordered) {
    if (m->id <= 0 || m->id <= last) continue;
    note_last_seen_message(state, dialog_id, m->id);
    last = m->id;
    // Seen from here on, whatever follows decides.
    if (!state.primed || m->system || is_own(state, m->author_id) || muted || m->author_id == 0) continue;
    if (!state.enabled || hidden_by_window(context, dialog_id) || m->date < oldest) continue;
    items.push_back(NotificationItem{
        .dialog_id = std::string(dialog_id),
        .title = notification_title(chat_title, dialog_id),
        .body = notification_body(state, m->text, !m->files.empty()),
        .message_id = m->id,
        .sound = state.sound,
    });
  }
  return items;
}

std::vector<NotificationItem> collect_chat_list_notifications(NotificationState& state,
                                                              std::span<const Chat> chats,
                                                              const NotificationContext& context) {
  const bool was_primed = state.primed;
  const std::int64_t oldest = oldest_allowed_date(state);
  std::vector<NotificationItem> items;
  for (const Chat& chat : chats) {
    if (!chat.last_message || chat.last_message->id < 1) continue;
    const MessagePreview& last = *chat.last_message;
    auto entry = state.last_seen.find(chat.dialog_id);
    // Must be worked out before the next line raises the stored id, after which the preview would
    // look already seen. A chat met for the first time has no entry and only gets its baseline.
    const bool candidate = entry != state.last_seen.end() && entry->second < last.id && was_primed;
    note_last_seen_message(state, chat.dialog_id, last.id);
    if (!candidate || !state.enabled || hidden_by_window(context, chat.dialog_id) || chat.muted) continue;
    if (last.author_id == 0 || is_own(state, last.author_id) || last.date < oldest) continue;
    items.push_back(NotificationItem{
        .dialog_id = chat.dialog_id,
        .title = notification_title(chat.title, chat.dialog_id),
        .body = notification_body(state, last.text, last.has_file),
        .message_id = last.id,
        .sound = state.sound,
    });
  }
  // Set even when the list was empty or notifications are off; from here on
  // collect_message_notifications may yield items as well.
  state.primed = true;
  return items;
}

void show_notifications(NotificationState& state, std::span<const NotificationItem> items) {
  if (!state.enabled || !state.active || !state.backend) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto shown = state.backend->show(items[i]);
    if (shown) continue;
    log::warn("notify", "уведомление не показано: {}", shown.error());
    // The time-out is recognised by its text, so a backend has to pass kShowTimeout on unchanged.
    // After other errors the loop goes on with the next item.
    if (shown.error() == kShowTimeout && i + 1 < items.size()) {
      // The thread does not answer; waiting again for each item would hold the worker for seconds.
      // Each balloon would only have replaced the last one.
      log::warn("notify", "уведомлений пропущено после таймаута показа: {}", items.size() - i - 1);
      return;
    }
  }
}

namespace {

// Keeps the state's `active` flag in step with what the settings code switches.
class StateSwitch final : public NotifierSwitch {
 public:
  explicit StateSwitch(NotificationState& state) : state_(state) {}
  std::expected<void, std::string> set_notifications_enabled(bool on) override {
    if (!state_.backend) return std::unexpected(std::string(kNotifyThreadUnavailable));
    return state_.backend->set_enabled(on);
  }

 private:
  NotificationState& state_;
};

}  // namespace

NotificationPrefsOutcome apply_notification_prefs(NotificationState& state,
                                                  const std::filesystem::path& settings_path,
                                                  const NotificationPrefs& next) {
  // The switch and the saving work on this copy. It is written back whatever the outcome, so the
  // state takes over exactly what the call left in it.
  NotificationPrefsState prefs_state{
      .prefs = {.enabled = state.enabled, .show_text = state.show_text, .sound = state.sound},
      .notifier_on = state.active,
  };
  StateSwitch notifier(state);
  // Not a recursion: the type of the first argument selects the overload that takes a
  // NotificationPrefsState and a switch.
  NotificationPrefsOutcome outcome = apply_notification_prefs(prefs_state, notifier, settings_path, next);
  state.active = prefs_state.notifier_on;
  state.enabled = prefs_state.prefs.enabled;
  state.show_text = prefs_state.prefs.show_text;
  state.sound = prefs_state.prefs.sound;
  return outcome;
}

}  // namespace qov
