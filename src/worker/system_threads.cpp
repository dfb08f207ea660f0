/*
 * Puts the real voice player, recorder and notifier behind the port interfaces that the worker
 * calls. system_worker_threads returns factories; a factory makes the real object and moves it
 * into a small adapter, which owns it from then on. The player and recorder adapters pass calls
 * straight on to free functions, while the notification adapter first collects what is to be shown
 * and then shows it. Given a MediaControls, the player and recorder factories also register their
 * senders there, so others can reach them without going through the port.
 */
#include "worker/system_threads.hpp"

#include "media/recorder.hpp"
#include "media/voice_player.hpp"
#include "notify/notification_state.hpp"

namespace qov {

namespace {

// Owns the player as long as the worker holds the port. The generation numbers returned by the
// player's functions are passed back unchanged, so a caller can compare them with generation().
class SystemVoice final : public VoicePort {
 public:
  explicit SystemVoice(VoicePlayer player) : player_(std::move(player)) {}
  void stop() override { player_stop(player_); }
  std::optional<std::uint64_t> request_play(VoicePlayRequest request, std::string url, bool check,
                                            std::uint64_t expected_generation) override {
    return player_request_play(player_, std::move(request), std::move(url), check, expected_generation);
  }
  std::uint64_t fail(VoicePlayRequest request, std::string message) override {
    return player_fail(player_, std::move(request), std::move(message));
  }
  std::uint64_t play_local(VoicePlayRequest request, std::string path) override {
    return player_play_local(player_, std::move(request), std::move(path));
  }
  std::optional<std::uint64_t> generation() const override {
    // The counter is shared and may be absent. Absence is reported as nullopt, because a 0 could
    // be taken for a real generation.
    return player_.generation() ? std::optional(player_.generation()->load()) : std::nullopt;
  }

 private:
  VoicePlayer player_;
};

// Owns the recorder and adds no checks of its own: recording ids and keys go through as given, and
// errors from the prepare calls come back untouched.
class SystemRecorder final : public RecorderPort {
 public:
  explicit SystemRecorder(Recorder recorder) : recorder_(std::move(recorder)) {}
  void start(std::string key) override { recorder_start(recorder_, std::move(key)); }
  void cancel() override { recorder_cancel(recorder_); }
  void finish_send(std::uint64_t recording_id, bool ok) override {
    recorder_finish_send(recorder_, recording_id, ok);
  }
  std::expected<SavedRecording, std::string> prepare_send(std::uint64_t recording_id,
                                                          std::string key) override {
    return recorder_prepare_send(recorder_, recording_id, std::move(key));
  }
  std::expected<SavedRecording, std::string> prepare_listen(std::uint64_t recording_id,
                                                            std::string key) override {
    return recorder_prepare_listen(recorder_, recording_id, std::move(key));
  }

 private:
  Recorder recorder_;
};

// The fields are passed by position, so their order must follow NotificationContext. A swap of two
// fields of the same type would still compile.
NotificationContext to_context(const NotifyContext& c) {
  return NotificationContext{c.open_dialog, c.window_active, c.lock_mode};
}

// All calls work on the same state_, so the last-seen marks that bootstrap_session sets at the
// start are in the state that later collecting uses.
class SystemNotifications final : public NotificationPort {
 public:
  explicit SystemNotifications(NotificationState state) : state_(std::move(state)) {}
  void note_last_seen_message(std::string_view dialog_id, std::int64_t message_id) override {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function and takes other arguments.
    qov::note_last_seen_message(state_, dialog_id, message_id);
  }
  void notify_chat_list(std::span<const Chat> chats, const NotifyContext& context) override {
    auto items = collect_chat_list_notifications(state_, chats, to_context(context));
    // Nothing is shown for an empty result, so a chat list without news never reaches the
    // notifier.
    if (!items.empty()) show_notifications(state_, items);
  }
  void notify_messages(std::string_view dialog_id, std::string_view title, bool muted,
                       std::span<const ChatMessage> messages, const NotifyContext& context) override {
    auto items =
        collect_message_notifications(state_, dialog_id, title, muted, messages, to_context(context));
    if (!items.empty()) show_notifications(state_, items);
  }
  // Read from the live state rather than from the settings file.
  NotificationPrefs prefs() const override {
    return {.enabled = state_.enabled, .show_text = state_.show_text, .sound = state_.sound};
  }
  NotificationPrefsOutcome apply_prefs(const std::filesystem::path& settings_path,
                                       const NotificationPrefs& next) override {
    return apply_notification_prefs(state_, settings_path, next);
  }

 private:
  NotificationState state_;
};

}  // namespace

// The lambdas hold their own shared pointer, so `controls` stays alive for factories called long
// after this function returns. A null pointer is allowed and simply skips the registration.
WorkerThreads system_worker_threads(std::shared_ptr<MediaControls> controls) {
  WorkerThreads threads;
  threads.start_voice = [controls](const std::filesystem::path& data_dir, const std::string& portal_url,
                                   PlaybackCallback on_event) -> std::unique_ptr<VoicePort> {
    VoicePlayer player = start_voice_player(data_dir, portal_url, std::move(on_event));
    // Must come before the player is moved into its adapter on the next line, since afterwards
    // this local no longer holds the sender and the counter.
    if (controls) shared_player_set(*controls, player.sender(), player.generation());
    return std::make_unique<SystemVoice>(std::move(player));
  };
  threads.start_recorder = [controls](const std::filesystem::path& data_dir, RecordingCallback on_event,
                                      std::uint64_t max_ms,
                                      std::uint64_t max_bytes) -> std::unique_ptr<RecorderPort> {
    Recorder recorder = start_recorder(data_dir, std::move(on_event), max_ms, max_bytes);
    // As with the player, the sender is taken before the recorder is moved away.
    if (controls) shared_recorder_set(*controls, recorder.sender());
    return std::make_unique<SystemRecorder>(std::move(recorder));
  };
  threads.new_notifications = [](std::int64_t own_user_id, const NotificationPrefs& prefs,
                                 std::int64_t now_ms, ClickCallback on_click) {
    NewNotificationState made = new_notification_state(static_cast<std::uint64_t>(own_user_id), prefs, now_ms,
                                                       ClickSink(std::move(on_click)));
    // The warning travels beside the state as the notice that bootstrap_session posts with
    // NotificationPrefsLoaded.
    return NewNotifications{std::make_unique<SystemNotifications>(std::move(made.state)),
                            std::move(made.warning)};
  };
  return threads;
}

}  // namespace qov
