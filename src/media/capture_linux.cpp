// placeholder
#ifndef _WIN32
#include "media/capture_source.hpp"

namespace qov {
namespace {
class GstCapture final : public CaptureSource {
 public:
  std::expected<void, std::string> start() override {
    return std::unexpected(std::string("GStreamer: not built yet"));
  }
  std::expected<AudioBytes, std::string> poll() override { return AudioBytes{}; }
  std::expected<AudioBytes, std::string> stop() override { return AudioBytes{}; }
};
}  // namespace
std::unique_ptr<CaptureSource> new_capture_factory() {
  return std::make_unique<GstCapture>();
}
}  // namespace qov
#endif
