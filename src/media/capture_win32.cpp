// Windows capture: waveIn on WAVE_MAPPER without a callback, four queued buffers of 100 ms, finished
// buffers found by their WHDR_DONE flag when the recorder polls.
#ifdef _WIN32
#include <windows.h>

#include <mmsystem.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "media/capture_source.hpp"

namespace qov {
namespace {

// Records through a fixed set of buffers that circulate between this class and the driver. start
// opens the device and queues them all, poll copies out the finished ones and queues them again,
// and stop takes them all back before closing. headers_[i] always describes buffers_[i], and
// device_ is non-null exactly while the device is open. The four buffers hold 400 ms together, so
// a longer gap between polls leaves the driver with nowhere to record.
constexpr std::size_t kBuffers = 4;
// 48 000 samples per second at 2 bytes each is 96 000 bytes per second, a tenth of which is 9600.
constexpr DWORD kBufferBytes = 9600;  // 100 ms
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

std::string code_text(const char* what, MMRESULT code) {
  return fmt::format("{}: код {}", what, code);
}

class WaveInCapture final : public CaptureSource {
 public:
  WaveInCapture() {
    for (auto& h : headers_) h = WAVEHDR{};
    for (auto& b : buffers_) b.fill(0);
  }
  ~WaveInCapture() override { (void)stop(); }

  std::expected<void, std::string> start() override {
    if (device_) return std::unexpected(std::string("устройство записи уже открыто"));
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 48'000;
    // The derived fields must agree with the others for PCM: one channel of 16 bits makes a block
    // of 2 bytes, and 48 000 blocks make 96 000 bytes.
    format.nAvgBytesPerSec = 96'000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEIN handle = nullptr;
    MMRESULT rc = waveInOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (rc != MMSYSERR_NOERROR || !handle) return std::unexpected(code_text("waveInOpen", rc));
    // Stored before the buffers are queued, because undo works on device_ if a later step fails.
    device_ = handle;
    for (std::size_t i = 0; i < kBuffers; ++i) {
      WAVEHDR& h = headers_[i];
      h = WAVEHDR{};
      h.lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
      h.dwBufferLength = kBufferBytes;
      if ((rc = waveInPrepareHeader(device_, &h, kHeaderSize)) != MMSYSERR_NOERROR) {
        undo();
        return std::unexpected(code_text("waveInPrepareHeader", rc));
      }
      if ((rc = waveInAddBuffer(device_, &h, kHeaderSize)) != MMSYSERR_NOERROR) {
        undo();
        return std::unexpected(code_text("waveInAddBuffer", rc));
      }
    }
    if ((rc = waveInStart(device_)) != MMSYSERR_NOERROR) {
      undo();
      return std::unexpected(code_text("waveInStart", rc));
    }
    running_ = true;
    return {};
  }

  std::expected<AudioBytes, std::string> poll() override {
    AudioBytes out;
    if (!device_ || !running_) return out;
    for (std::size_t i = 0; i < kBuffers; ++i) {
      WAVEHDR& h = headers_[i];
      if (!(h.dwFlags & WHDR_DONE)) continue;
      // Copied before the header is reset, since append takes its length from dwBytesRecorded.
      append(out, i);
      MMRESULT rc = waveInUnprepareHeader(device_, &h, kHeaderSize);
      // A header that is already unprepared is in the state wanted here, so that code is no
      // failure.
      if (rc != MMSYSERR_NOERROR && rc != WAVERR_UNPREPARED)
        return std::unexpected(code_text("waveInUnprepareHeader", rc));
      h.lpData = reinterpret_cast<LPSTR>(buffers_[i].data());
      h.dwBufferLength = kBufferBytes;
      h.dwBytesRecorded = 0;
      // Drops WHDR_DONE, so that the next poll does not take the same sound twice; the header must
      // then be prepared again before it is queued.
      h.dwFlags = 0;
      if ((rc = waveInPrepareHeader(device_, &h, kHeaderSize)) != MMSYSERR_NOERROR)
        return std::unexpected(code_text("waveInPrepareHeader", rc));
      if ((rc = waveInAddBuffer(device_, &h, kHeaderSize)) != MMSYSERR_NOERROR)
        return std::unexpected(code_text("waveInAddBuffer", rc));
    }
    return out;
  }

  std::expected<AudioBytes, std::string> stop() override {
    AudioBytes out;
    if (device_) {
      waveInStop(device_);
      waveInReset(device_);  // marks every queued buffer done
      // Must come after the reset, which hands back the partly filled buffer, and before
      // unprepare_all, which zeroes the byte counts. A buffer that recorded nothing adds nothing.
      for (std::size_t i = 0; i < kBuffers; ++i) append(out, i);
      unprepare_all();
      waveInClose(device_);
      device_ = nullptr;
    }
    running_ = false;
    return out;
  }

 private:
  void append(AudioBytes& out, std::size_t i) const {
    const WAVEHDR& h = headers_[i];
    // The smallest of the three sizes keeps the copy inside the buffer whatever count the header
    // carries. A buffer cut off after 50 ms has 4800 bytes recorded, so 4800 of its 9600 are
    // copied.
    std::size_t n = std::min<std::size_t>({buffers_[i].size(), h.dwBufferLength, h.dwBytesRecorded});
    out.insert(out.end(), buffers_[i].begin(), buffers_[i].begin() + static_cast<std::ptrdiff_t>(n));
  }

  void unprepare_all() {
    for (auto& h : headers_) {
      // After a start that failed midway some headers were never prepared, and those are skipped.
      if (h.dwFlags & WHDR_PREPARED) waveInUnprepareHeader(device_, &h, kHeaderSize);
      h.dwFlags = 0;
      h.dwBytesRecorded = 0;
    }
  }

  // Takes back a start that failed after the device was opened. The reset comes first because the
  // driver refuses to unprepare a queued header or to close with buffers queued. Clearing device_
  // lets start be tried again.
  void undo() {
    waveInReset(device_);
    unprepare_all();
    waveInClose(device_);
    device_ = nullptr;
    running_ = false;
  }

  std::array<WAVEHDR, kBuffers> headers_{};
  // The driver writes straight into this memory while a buffer is queued, so the object must stay
  // in place until stop or undo.
  std::array<std::array<std::uint8_t, kBufferBytes>, kBuffers> buffers_{};
  HWAVEIN device_ = nullptr;
  bool running_ = false;
};

}  // namespace

std::unique_ptr<CaptureSource> new_capture_factory() {
  return std::make_unique<WaveInCapture>();
}

}  // namespace qov
#endif
