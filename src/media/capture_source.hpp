#pragma once
// The recorder's sound input: PCM, 48 000 samples per second, one channel, 16-bit little-endian.
// One object serves one recording and is used only on the recorder thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qov {

using AudioBytes = std::vector<std::uint8_t>;

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;  // stops the device if it is still open
  virtual std::expected<void, std::string> start() = 0;
  // The bytes captured since the last call (possibly none).
  virtual std::expected<AudioBytes, std::string> poll() = 0;
  // The bytes the device still holds; afterwards the device is closed.
  virtual std::expected<AudioBytes, std::string> stop() = 0;
};

using CaptureFactory = std::function<std::unique_ptr<CaptureSource>()>;

// The platform's capture: waveIn on Windows, GStreamer elsewhere (the source is QOV_AUDIO_SOURCE when
// set, a pipeline description, else autoaudiosrc).
std::unique_ptr<CaptureSource> new_capture_factory();

#ifndef _WIN32
// The GStreamer capture with the given source description in place of the environment's choice.
std::unique_ptr<CaptureSource> new_gstreamer_capture(std::string source_description);
#endif

}  // namespace qov
