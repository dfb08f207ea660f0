/*
 * Stands in for the worker's event sink, media threads and notification state, recording what it
 * is asked to do instead of doing it. The factories handed to the worker create fake ports that
 * share a log with the test. Each call becomes a short text line, while creation and destruction
 * are counted in the same log. The logs and the sink guard their contents with a mutex, so a test
 * may read them while other threads write.
 */
#include "support/worker_fakes.hpp"

#include <string>

namespace qov::test {

void RecordingSink::post(WorkerEvent event) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(event));
}

// Moving leaves emptied events behind in the deque, so it must be cleared too. Both happen under
// one lock, so an event posted meanwhile lands in the next drain and is not lost.
std::vector<WorkerEvent> RecordingSink::drain() {
  std::lock_guard lock(mu_);
  std::vector<WorkerEvent> out(std::make_move_iterator(events_.begin()),
                               std::make_move_iterator(events_.end()));
  events_.clear();
  return out;
}

std::size_t RecordingSink::size() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::vector<std::string> event_names(const std::vector<WorkerEvent>& events) {
  std::vector<std::string> out;
  for (const WorkerEvent& e : events) out.emplace_back(worker_event_name(e));
  return out;
}

// Returns the lines so far and leaves the list empty, so each take shows only what happened since
// the last. The counters are not reset.
std::vector<std::string> MediaLog::take() {
  std::lock_guard lock(mu);
  return std::exchange(calls, {});
}
// Takes mu itself, and std::mutex is not recursive: code already holding mu must change the log
// directly, as the destructors below do with their counters.
void MediaLog::add(std::string line) {
  std::lock_guard lock(mu);
  calls.push_back(std::move(line));
}
std::vector<std::string> NotificationLog::take() {
  std::lock_guard lock(mu);
  return std::exchange(calls, {});
}
void NotificationLog::add(std::string line) {
  std::lock_guard lock(mu);
  calls.push_back(std::move(line));
}

namespace {

// Plays nothing and reports nothing back. The three calls that return an id draw on one counter,
// so a play followed by a fail gives 1 and then 2.
class FakeVoice final : public VoicePort {
 public:
  explicit FakeVoice(std::shared_ptr<MediaLog> log) : log_(std::move(log)) {}
  // The count lets a test see that the worker let go of its port; the shared log outlives this
  // object.
  ~FakeVoice() override {
    std::lock_guard lock(log_->mu);
    ++log_->voice_released;
  }
  void stop() override { log_->add("voice.stop"); }
  std::optional<std::uint64_t> request_play(VoicePlayRequest request, std::string, bool,
                                            std::uint64_t) override {
    // Accepts every request, so the empty optional that the interface allows does not occur with
    // this fake.
    log_->add("voice.play " + request.file_name);
    return ++ids_;
  }
  std::uint64_t fail(VoicePlayRequest request, std::string message) override {
    log_->add("voice.fail " + request.file_name + ": " + message);
    return ++ids_;
  }
  std::uint64_t play_local(VoicePlayRequest request, std::string) override {
    log_->add("voice.local " + request.file_name);
    return ++ids_;
  }

 private:
  std::shared_ptr<MediaLog> log_;
  std::uint64_t ids_ = 0;
};

class FakeRecorder final : public RecorderPort {
 public:
  explicit FakeRecorder(std::shared_ptr<MediaLog> log) : log_(std::move(log)) {}
  ~FakeRecorder() override {
    std::lock_guard lock(log_->mu);
    ++log_->recorder_released;
  }
  void start(std::string key) override { log_->add("recorder.start " + key); }
  void cancel() override { log_->add("recorder.cancel"); }
  void finish_send(std::uint64_t id, bool ok) override {
    log_->add("recorder.finish " + std::to_string(id) + (ok ? " ok" : " failed"));
  }
  // Both prepare calls fail with a fixed message and leave no line in the log, so with this fake a
  // test can only reach the failure path of sending or listening.
  std::expected<SavedRecording, std::string> prepare_send(std::uint64_t, std::string) override {
    return std::unexpected(std::string("поток записи недоступен"));
  }
  std::expected<SavedRecording, std::string> prepare_listen(std::uint64_t, std::string) override {
    return std::unexpected(std::string("поток записи недоступен"));
  }

 private:
  std::shared_ptr<MediaLog> log_;
};

// Keeps the preferences it was made with until apply_prefs replaces them, so prefs() reflects the
// latest change.
class FakeNotificationState final : public NotificationPort {
 public:
  FakeNotificationState(std::shared_ptr<NotificationLog> log, NotificationPrefs prefs)
      : log_(std::move(log)), prefs_(prefs) {}
  ~FakeNotificationState() override {
    std::lock_guard lock(log_->mu);
    ++log_->states_released;
  }
  void note_last_seen_message(std::string_view dialog_id, std::int64_t id) override {
    log_->add("note " + std::string(dialog_id) + "=" + std::to_string(id));
  }
  void notify_chat_list(std::span<const Chat> chats, const NotifyContext& context) override {
    // Two chats with chat5 open give "chat_list 2 open=chat5"; with no dialog open the last part
    // is "open=-".
    log_->add("chat_list " + std::to_string(chats.size()) + " open=" + context.open_dialog.value_or("-"));
  }
  void notify_messages(std::string_view dialog_id, std::string_view title, bool muted,
                       std::span<const ChatMessage> messages, const NotifyContext&) override {
    // Three messages in a muted chat5 titled Team give "messages chat5 Team muted 3"; unmuted, the
    // word is left out.
    log_->add("messages " + std::string(dialog_id) + " " + std::string(title) + (muted ? " muted " : " ") +
              std::to_string(messages.size()));
  }
  NotificationPrefs prefs() const override { return prefs_; }
  // Ignores the path and writes nothing to disk; the new preferences are taken over as they are.
  NotificationPrefsOutcome apply_prefs(const std::filesystem::path&, const NotificationPrefs& next) override {
    log_->add("apply_prefs");
    prefs_ = next;
    return NotificationPrefsOutcome{next, std::nullopt};
  }

 private:
  std::shared_ptr<NotificationLog> log_;
  NotificationPrefs prefs_;
};

}  // namespace

// The lambdas hold the logs by shared_ptr, so the factories stay usable even if the test drops its
// own pointers. The callbacks they receive are discarded.
WorkerThreads fake_worker_threads(std::shared_ptr<MediaLog> media, std::shared_ptr<NotificationLog> notes) {
  WorkerThreads threads;
  threads.start_voice = [media](const std::filesystem::path&, const std::string&, PlaybackCallback) {
    {
      std::lock_guard lock(media->mu);
      ++media->voice_started;
    }
    return std::make_unique<FakeVoice>(media);
  };
  threads.start_recorder = [media](const std::filesystem::path&, RecordingCallback, std::uint64_t,
                                   std::uint64_t) {
    {
      std::lock_guard lock(media->mu);
      ++media->recorder_started;
    }
    return std::make_unique<FakeRecorder>(media);
  };
  threads.new_notifications = [notes](std::int64_t, const NotificationPrefs& prefs, std::int64_t,
                                      ClickCallback) {
    NewNotifications made;
    {
      std::lock_guard lock(notes->mu);
      ++notes->states_made;
      // The notice is copied, not taken, so each later state reports it too until the test changes
      // it.
      made.notice = notes->notice;
    }
    made.state = std::make_unique<FakeNotificationState>(notes, prefs);
    return made;
  };
  return threads;
}

}  // namespace qov::test
