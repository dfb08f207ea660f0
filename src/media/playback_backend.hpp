#pragma once
// What the voice player thread plays through. One instance serves one playback and is used only on
// the thread that created it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qov {

// Stopped also means: nothing opened, or nothing loaded yet.
enum class BackendState : std::uint8_t { Playing = 0, Paused = 1, Stopped = 2, Ended = 3, Error = 4 };

class PlaybackBackend {
 public:
  virtual ~PlaybackBackend() = default;
  // The media's duration in ms (0 when not known yet) or an error text.
  virtual std::expected<std::uint64_t, std::string> open(const std::filesystem::path& path) = 0;
  virtual std::expected<void, std::string> play() = 0;
  virtual std::expected<void, std::string> pause() = 0;
  virtual std::expected<void, std::string> resume() = 0;
  virtual std::expected<void, std::string> set_position(std::uint64_t ms) = 0;
  virtual void stop() = 0;
  virtual BackendState state() = 0;
  virtual std::uint64_t position_ms() = 0;  // 0 when not known
  virtual std::uint64_t duration_ms() = 0;  // 0 when not known
};

using PlaybackBackendFactory = std::function<std::unique_ptr<PlaybackBackend>()>;

// Positions above this many ms do not fit the 100 ns units of the Windows player; both platforms
// refuse them alike.
inline constexpr std::uint64_t kMaxSeekMs = 922'337'203'685'477;

// The platform's backend: Media Foundation on Windows, GStreamer elsewhere. Never fails; a failed
// start-up makes every open fail with its text.
std::unique_ptr<PlaybackBackend> new_playback_backend();

#ifdef _WIN32
std::unique_ptr<PlaybackBackend> start_media_foundation();
#else
// The audio sink is QOV_AUDIO_SINK when set (a pipeline description), else autoaudiosink.
std::unique_ptr<PlaybackBackend> start_gstreamer_playback();
// The same with the given sink description in place of the environment's choice.
std::unique_ptr<PlaybackBackend> start_gstreamer_playback(std::string sink_description);
#endif

}  // namespace qov
