/*
 * Stands in for the worker's voice player and recorder. On the player side, port() wraps a real
 * VoicePlayer around the probe's channel and generation counter, ProbeVoice forwards each call to
 * the player_* functions, and take() drains what they sent. On the recorder side, ScriptedRecorder
 * logs calls into a RecorderScript shared with the test and answers the two prepare calls from it.
 * The script's mutex guards that log and both replies.
 */
#include "support/media_port_fakes.hpp"

#include <thread>

#include "media/voice_player.hpp"

namespace qov::test {

namespace {

class ProbeVoice final : public VoicePort {
 public:
  explicit ProbeVoice(VoicePlayer player) : player_(std::move(player)) {}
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
  std::optional<std::uint64_t> generation() const override { return player_.generation()->load(); }

 private:
  VoicePlayer player_;
};

class ScriptedRecorder final : public RecorderPort {
 public:
  explicit ScriptedRecorder(std::shared_ptr<RecorderScript> s) : s_(std::move(s)) {}
  void start(std::string key) override { add("start " + key); }
  void cancel() override { add("cancel"); }
  void finish_send(std::uint64_t id, bool ok) override {
    add("finish " + std::to_string(id) + (ok ? " ok" : " failed"));
  }
  std::expected<SavedRecording, std::string> prepare_send(std::uint64_t id, std::string key) override {
    add("prepare_send " + std::to_string(id) + " " + key);
    // add() has already released this non-recursive mutex, so locking again is fine; calling add()
    // with it held would deadlock. The reply is copied, so it answers later calls too until the
    // test changes it.
    std::lock_guard lock(s_->mu);
    return s_->send_reply;
  }
  std::expected<SavedRecording, std::string> prepare_listen(std::uint64_t id, std::string key) override {
    add("prepare_listen " + std::to_string(id) + " " + key);
    std::lock_guard lock(s_->mu);
    return s_->listen_reply;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(s_->mu);
    s_->calls.push_back(std::move(line));
  }
  std::shared_ptr<RecorderScript> s_;
};

}  // namespace

PlayerProbe::PlayerProbe(const std::filesystem::path& base_folder)
    : generation(std::make_shared<std::atomic<std::uint64_t>>(1)), base(base_folder) {
  auto [tx, rx] = make_channel<VoiceCommand>();
  sender.emplace(std::move(tx));
  receiver = std::move(rx);
}

// Moving from *sender leaves the optional engaged, so has_value() cannot show whether this already
// ran. The default-constructed std::thread runs nothing.
std::unique_ptr<VoicePort> PlayerProbe::port() {
  return std::make_unique<ProbeVoice>(VoicePlayer(
      std::move(*sender), prepare_working_folders(base, kVoiceTmpFolder), generation, std::thread()));
}

// Never waits: the first status other than Value ends the loop, so an empty result just means no
// command was ready.
std::vector<VoiceCommand> PlayerProbe::take() {
  std::vector<VoiceCommand> out;
  for (;;) {
    auto r = receiver.try_recv();
    if (r.status != RecvStatus::Value) return out;
    out.push_back(std::move(*r.value));
  }
}

// The exchange empties the log under the lock, so each call returns only the lines added since the
// previous one.
std::vector<std::string> RecorderScript::take() {
  std::lock_guard lock(mu);
  return std::exchange(calls, {});
}

std::unique_ptr<RecorderPort> scripted_recorder(std::shared_ptr<RecorderScript> script) {
  return std::make_unique<ScriptedRecorder>(std::move(script));
}

}  // namespace qov::test
