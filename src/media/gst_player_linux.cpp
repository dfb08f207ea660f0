// placeholder
#ifndef _WIN32
#include "media/playback_backend.hpp"

namespace qov {
namespace {
class GstPlayer final : public PlaybackBackend {
 public:
  std::expected<std::uint64_t, std::string> open(const std::filesystem::path&) override {
    return std::unexpected(std::string("GStreamer: not built yet"));
  }
  std::expected<void, std::string> play() override { return {}; }
  std::expected<void, std::string> pause() override { return {}; }
  std::expected<void, std::string> resume() override { return {}; }
  std::expected<void, std::string> set_position(std::uint64_t) override { return {}; }
  void stop() override {}
  BackendState state() override { return BackendState::Stopped; }
  std::uint64_t position_ms() override { return 0; }
  std::uint64_t duration_ms() override { return 0; }
};
}  // namespace
std::unique_ptr<PlaybackBackend> start_gstreamer_playback() {
  return std::make_unique<GstPlayer>();
}
}  // namespace qov
#endif
