// Windows playback backend: Media Foundation's simple player (MFPlay), created without a callback
// and polled by the player thread. Each instance starts and ends COM and Media Foundation for
// itself, so their use stays balanced per playback.
#ifdef _WIN32
#include <windows.h>

#include <mfapi.h>
#include <mfplay.h>
#include <propidl.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "media/playback_backend.hpp"

namespace qov {
namespace {

const GUID kPosition100ns{};  // MFP_POSITIONTYPE_100NS is GUID_NULL

// The unsigned cast keeps failure codes, which are negative as HRESULT, in their usual form:
// E_FAIL prints as 0x80004005, not as a negative number.
std::string hr_text(const char* what, HRESULT hr) {
  return fmt::format("{}: 0x{:08X}", what, static_cast<std::uint32_t>(hr));
}

// Converts 100 ns units, 10,000 to the millisecond, rounding down: 12,345,678 becomes 1234. A
// negative time or another variant type gives 0.
std::uint64_t variant_ms(PROPVARIANT& v) {
  std::uint64_t ms = 0;
  if (v.vt == VT_I8 && v.hVal.QuadPart >= 0) ms = static_cast<std::uint64_t>(v.hVal.QuadPart) / 10'000;
  if (v.vt == VT_UI8) ms = v.uhVal.QuadPart / 10'000;
  return ms;
}

// A start-up failure is stored for open to return. player_ stays null until open succeeds, and the
// other methods take null to mean not open. COM is initialised per thread, so the object must be
// destroyed on the thread that created it.
class MfPlayer final : public PlaybackBackend {
 public:
  MfPlayer() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model; COM is
    // still usable, so this is no error.
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) init_error_ = hr_text("CoInitializeEx", hr);
    // S_FALSE, for COM already initialised, counts as success and needs its own CoUninitialize;
    // RPC_E_CHANGED_MODE must not be balanced by one.
    com_initialized_ = SUCCEEDED(hr);
    if (!init_error_) {
      hr = MFStartup(0x20070, MFSTARTUP_FULL);
      if (FAILED(hr))
        init_error_ = hr_text("MFStartup", hr);
      else
        mf_started_ = true;
    }
  }

  ~MfPlayer() override {
    // Teardown runs in reverse order: the player has to be released while Media Foundation and COM
    // are still up.
    release_player();
    if (mf_started_) MFShutdown();
    if (com_initialized_) CoUninitialize();
  }

  std::expected<std::uint64_t, std::string> open(const std::filesystem::path& path) override {
    if (init_error_) return std::unexpected(*init_error_);
    // The earlier player goes first, so a failed open leaves none behind.
    release_player();
    std::wstring url;
    // A relative path leaves url empty and is refused below.
    if (path.is_absolute()) {
      std::vector<wchar_t> buffer(4096);
      // Goes in as the buffer's capacity in characters and comes back as the URL's length without
      // the terminator.
      DWORD length = static_cast<DWORD>(buffer.size());
      if (SUCCEEDED(UrlCreateFromPathW(path.c_str(), buffer.data(), &length, 0)))
        url.assign(buffer.data(), length);
    }
    if (url.empty()) return std::unexpected(std::string("не удалось построить file:// URL для аудио"));
    IMFPMediaPlayer* created = nullptr;
    // TRUE asks MFPlay to start playback by itself, ahead of any play call.
    HRESULT hr = MFPCreateMediaPlayer(url.c_str(), TRUE, 0, nullptr, nullptr, &created);
    if (FAILED(hr) || !created) {
      if (created) created->Release();
      return std::unexpected(hr_text("MFPCreateMediaPlayer", hr));
    }
    player_ = created;
    return duration_ms();
  }

  std::expected<void, std::string> play() override {
    if (!player_) return std::unexpected(std::string("плеер не открыт"));
    if (HRESULT hr = player_->Play(); FAILED(hr)) return std::unexpected(hr_text("IMFMediaPlayer::Play", hr));
    return {};
  }
  std::expected<void, std::string> pause() override {
    if (!player_) return std::unexpected(std::string("плеер не открыт"));
    if (HRESULT hr = player_->Pause(); FAILED(hr))
      return std::unexpected(hr_text("IMFMediaPlayer::Pause", hr));
    return {};
  }
  std::expected<void, std::string> resume() override { return play(); }

  std::expected<void, std::string> set_position(std::uint64_t ms) override {
    if (!player_) return std::unexpected(std::string("Плеер не открыт"));
    // Guards the multiplication below: 922,337,203,685,477 × 10,000 = 9,223,372,036,854,770,000
    // still fits a signed 64-bit value, and one millisecond more would not.
    if (ms > kMaxSeekMs) return std::unexpected(std::string("Позиция вне диапазона MFPlay"));
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I8;
    v.hVal.QuadPart = static_cast<LONGLONG>(ms) * 10'000;
    HRESULT hr = player_->SetPosition(kPosition100ns, &v);
    if (FAILED(hr)) return std::unexpected(hr_text("IMFPMediaPlayer::SetPosition", hr));
    return {};
  }

  void stop() override {
    if (player_) (void)player_->Stop();
  }

  BackendState state() override {
    if (!player_) return BackendState::Stopped;
    MFP_MEDIAPLAYER_STATE s = MFP_MEDIAPLAYER_STATE_SHUTDOWN;
    if (FAILED(player_->GetState(&s))) return BackendState::Error;
    switch (s) {
      case MFP_MEDIAPLAYER_STATE_EMPTY:
      case MFP_MEDIAPLAYER_STATE_STOPPED:
        return BackendState::Stopped;
      case MFP_MEDIAPLAYER_STATE_PLAYING:
        return BackendState::Playing;
      case MFP_MEDIAPLAYER_STATE_PAUSED:
        return BackendState::Paused;
      // Shutdown and unlisted states count as errors. Ended is not among the values this backend
      // returns.
      default:
        return BackendState::Error;
    }
  }

  std::uint64_t position_ms() override { return query(true); }
  std::uint64_t duration_ms() override { return query(false); }

 private:
  // Shared by position and duration; a missing player or a failed query reads as 0, the
  // interface's value for not known.
  std::uint64_t query(bool position) {
    if (!player_) return 0;
    PROPVARIANT v;
    PropVariantInit(&v);
    HRESULT hr =
        position ? player_->GetPosition(kPosition100ns, &v) : player_->GetDuration(kPosition100ns, &v);
    if (FAILED(hr)) return 0;
    std::uint64_t ms = variant_ms(v);
    PropVariantClear(&v);
    return ms;
  }

  void release_player() {
    if (!player_) return;
    (void)player_->Stop();
    player_->Release();
    // Clearing the pointer makes a repeated call return early and lets the other methods see that
    // nothing is open.
    player_ = nullptr;
  }

  std::optional<std::string> init_error_;
  IMFPMediaPlayer* player_ = nullptr;
  bool mf_started_ = false;
  bool com_initialized_ = false;
};

}  // namespace

std::unique_ptr<PlaybackBackend> start_media_foundation() {
  return std::make_unique<MfPlayer>();
}

std::unique_ptr<PlaybackBackend> new_playback_backend() {
  return start_media_foundation();
}

}  // namespace qov
#endif
