#pragma once
// The worker's view of the threads it starts: the voice player, the recorder and the per-session
// notification state. The worker only talks to these interfaces; the start configuration brings the
// factories (the real threads in the client, fakes in tests), so the worker never waits on a sound
// device or a tray to run.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/records.hpp"
#include "config/notification_prefs.hpp"
#include "media/playback_event.hpp"
#include "media/recording_event.hpp"
#include "notify/notification_click.hpp"

namespace qov {

// Handle of thread qov-voice; dropping it stops and joins the thread.
class VoicePort {
 public:
  virtual ~VoicePort() = default;
  // Voids every earlier request and stops what plays.
  virtual void stop() = 0;
  // With `check`, only while the shared generation is still `expected_generation`; the request id,
  // or none when the request was dropped.
  virtual std::optional<std::uint64_t> request_play(VoicePlayRequest request, std::string url, bool check,
                                                    std::uint64_t expected_generation) = 0;
  // The player answers with a failed PlaybackEvent carrying `message`.
  virtual std::uint64_t fail(VoicePlayRequest request, std::string message) = 0;
  virtual std::uint64_t play_local(VoicePlayRequest request, std::string path) = 0;
  virtual std::optional<std::uint64_t> generation() const { return std::nullopt; }  // the shared one, now
};

// Handle of thread qov-record; dropping it cancels, stops and joins the thread.
class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  virtual void start(std::string key) = 0;
  virtual void cancel() = 0;
  virtual void finish_send(std::uint64_t recording_id, bool ok) = 0;
  virtual std::expected<SavedRecording, std::string> prepare_send(std::uint64_t recording_id,
                                                                  std::string key) = 0;
  virtual std::expected<SavedRecording, std::string> prepare_listen(std::uint64_t recording_id,
                                                                    std::string key) = 0;
};

// What the notification choice knows about the window.
struct NotifyContext {
  std::optional<std::string> open_dialog;
  bool window_active = false;
  bool lock_mode = false;
};

// The worker's notification state of one session; dropping it shuts the notifier down.
class NotificationPort {
 public:
  virtual ~NotificationPort() = default;
  // Raises the dialog's last seen id; messages up to it never raise a balloon.
  virtual void note_last_seen_message(std::string_view dialog_id, std::int64_t message_id) = 0;
  // Chooses the balloons due for the chats' last-message previews and shows them.
  virtual void notify_chat_list(std::span<const Chat> chats, const NotifyContext& context) = 0;
  // Chooses the balloons the newly fetched messages of one dialog deserve and shows them.
  virtual void notify_messages(std::string_view dialog_id, std::string_view title, bool muted,
                               std::span<const ChatMessage> messages, const NotifyContext& context) = 0;
  // The preferences in force; a change of one setting starts from them.
  virtual NotificationPrefs prefs() const = 0;
  // A preference change: switches the notifier, stores and saves the settings.
  virtual NotificationPrefsOutcome apply_prefs(const std::filesystem::path& settings_path,
                                               const NotificationPrefs& next) = 0;
};

struct NewNotifications {
  std::unique_ptr<NotificationPort> state;
  std::optional<std::string> notice;  // enabling the notifier failed
};

using PlaybackCallback = std::function<void(PlaybackEvent)>;
using RecordingCallback = std::function<void(RecordingEvent)>;
using ClickCallback = std::function<void(NotificationClick)>;

// The factories the worker calls: the two media threads once at thread start, the notification
// state at every session start. A missing factory leaves that part out (nothing plays, records or
// notifies).
struct WorkerThreads {
  std::function<std::unique_ptr<VoicePort>(const std::filesystem::path& data_dir,
                                           const std::string& portal_url, PlaybackCallback on_event)>
      start_voice;
  std::function<std::unique_ptr<RecorderPort>(const std::filesystem::path& data_dir,
                                              RecordingCallback on_event, std::uint64_t max_duration_ms,
                                              std::uint64_t max_size_bytes)>
      start_recorder;
  std::function<NewNotifications(std::int64_t own_user_id, const NotificationPrefs& prefs,
                                 std::int64_t now_ms, ClickCallback on_click)>
      new_notifications;
};

inline constexpr std::uint64_t kRecordingMaxMs = 120'000;
inline constexpr std::uint64_t kRecordingMaxBytes = 26'214'400;

}  // namespace qov
