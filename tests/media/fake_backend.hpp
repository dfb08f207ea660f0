/*
 * Test doubles for audio playback and capture that answer from a script and record how they were
 * used. A test keeps a shared pointer to the script, hands it to fake_factory or
 * fake_capture_factory, and can then change answers and read the records while the code under test
 * owns the fake itself. Fakes made by one factory share one script, so its counters and logs run
 * on across them.
 */
#pragma once
// A scripted playback backend and a scripted capture for the player and recorder threads.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/capture_source.hpp"
#include "media/playback_backend.hpp"

namespace qov::test {

// The errors, state and times are inputs set by the test; the counters, calls, seeks and opened
// are written by the fake. The position is both, as a successful seek overwrites it.
struct BackendScript {
  std::optional<std::string> open_error, play_error, pause_error, resume_error, seek_error;
  std::uint64_t open_duration = 0;
  BackendState state = BackendState::Playing;
  std::uint64_t position = 0;
  std::uint64_t duration = 0;
  std::function<void()> on_open, on_play;  // run inside the call, before it returns
  int created = 0;
  // Goes back to 0 once the fakes are destroyed, which shows whether a backend was released;
  // created only grows.
  int alive = 0;
  std::atomic<int> state_calls{0};  // read by tests while the player thread runs
  std::vector<std::string> calls;
  std::vector<std::uint64_t> seeks;
  std::filesystem::path opened;
};

class FakeBackend final : public PlaybackBackend {
 public:
  explicit FakeBackend(std::shared_ptr<BackendScript> s) : s_(std::move(s)) {
    ++s_->created;
    ++s_->alive;
  }
  ~FakeBackend() override { --s_->alive; }
  std::expected<std::uint64_t, std::string> open(const std::filesystem::path& path) override {
    s_->calls.push_back("open");
    s_->opened = path;
    // The hook runs before the error is looked at, so it can still set open_error for this very
    // call.
    if (s_->on_open) s_->on_open();
    if (s_->open_error) return std::unexpected(*s_->open_error);
    return s_->open_duration;
  }
  std::expected<void, std::string> play() override { return act("play", s_->play_error, s_->on_play); }
  std::expected<void, std::string> pause() override { return act("pause", s_->pause_error, nullptr); }
  std::expected<void, std::string> resume() override { return act("resume", s_->resume_error, nullptr); }
  std::expected<void, std::string> set_position(std::uint64_t ms) override {
    // Seeks are logged here and not in calls. A refused seek is logged too but leaves the position
    // as it was.
    s_->seeks.push_back(ms);
    if (s_->seek_error) return std::unexpected(*s_->seek_error);
    s_->position = ms;
    return {};
  }
  // Only logs the call: state keeps its scripted value until the test changes it.
  void stop() override { s_->calls.push_back("stop"); }
  BackendState state() override {
    ++s_->state_calls;
    return s_->state;
  }
  std::uint64_t position_ms() override { return s_->position; }
  std::uint64_t duration_ms() override { return s_->duration; }

 private:
  // Shared path of play, pause and resume. The error is passed by reference and read after the
  // hook, so a hook can decide the outcome.
  std::expected<void, std::string> act(const char* name, const std::optional<std::string>& error,
                                       const std::function<void()>& hook) {
    s_->calls.push_back(name);
    if (hook) hook();
    if (error) return std::unexpected(*error);
    return {};
  }
  std::shared_ptr<BackendScript> s_;
};

inline PlaybackBackendFactory fake_factory(std::shared_ptr<BackendScript> s) {
  return [s] { return std::make_unique<FakeBackend>(s); };
}

struct CaptureScript {
  std::optional<std::string> start_error;
  std::deque<std::expected<AudioBytes, std::string>> polls;  // an empty queue polls no bytes
  // What the first stop() returns; later ones return no bytes.
  std::expected<AudioBytes, std::string> last = AudioBytes{};
  int created = 0;
  int alive = 0;
  int stops = 0;
};

class FakeCapture final : public CaptureSource {
 public:
  explicit FakeCapture(std::shared_ptr<CaptureScript> s) : s_(std::move(s)) {
    ++s_->created;
    ++s_->alive;
  }
  ~FakeCapture() override { --s_->alive; }
  std::expected<void, std::string> start() override {
    if (s_->start_error) return std::unexpected(*s_->start_error);
    return {};
  }
  std::expected<AudioBytes, std::string> poll() override {
    if (s_->polls.empty()) return AudioBytes{};
    auto next = std::move(s_->polls.front());
    s_->polls.pop_front();
    return next;
  }
  std::expected<AudioBytes, std::string> stop() override {
    ++s_->stops;
    std::expected<AudioBytes, std::string> out = std::move(s_->last);
    // Moving from the value leaves it unspecified, and a scripted error would stay an error, so it
    // is reset to empty bytes.
    s_->last.emplace();
    return out;
  }

 private:
  std::shared_ptr<CaptureScript> s_;
};

inline CaptureFactory fake_capture_factory(std::shared_ptr<CaptureScript> s) {
  return [s] { return std::make_unique<FakeCapture>(s); };
}

}  // namespace qov::test
