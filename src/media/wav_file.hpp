#pragma once
// The WAV file of a saved recording: a 44-byte PCM header (48 000 Hz, mono, 16-bit) and the samples.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace qov {

inline constexpr std::uint32_t kCaptureSampleRate = 48'000;
inline constexpr std::uint32_t kCaptureBytesPerSecond = 96'000;
inline constexpr std::uint64_t kWavHeaderBytes = 44;

// Sizes that do not fit 32 bits are written as 4 294 967 295.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint64_t data_length);

// n × 1000 ÷ 96 000, the product saturating.
std::uint64_t capture_duration_ms(std::uint64_t sample_bytes);

std::string recording_file_name(std::uint64_t seq);

struct WrittenRecording {
  std::string file_name;  // "audio-recording-{seq}.wav"
  std::filesystem::path path;
};

// Creates or replaces the file in `folder`. On failure no file remains and the error is the system's
// text of the failed operation.
std::expected<WrittenRecording, std::string> write_recording(const std::filesystem::path& folder,
                                                             std::uint64_t seq,
                                                             std::span<const std::uint8_t> samples);

}  // namespace qov
