/*
 * Turns raw byte counts, durations and slider values into display texts and into the requests of
 * the audio controls. Durations and seek positions arrive as doubles and share one rounding
 * helper, which maps every input to a valid unsigned value. The functions keep no state.
 */
#include "views/media_texts.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qov::views {

namespace {

// The largest double below 2^64: at and above it the cast would overflow.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Casting a negative, NaN or too large double to an unsigned integer is undefined, so those cases
// are settled before the cast. 2.5 gives 3, -4 gives 0 and infinity gives the maximum.
std::uint64_t rounded_saturating(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  const double r = std::round(v);
  if (r >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The unit is chosen before rounding: 1023 stays in bytes and 1536 gives "1.5 КБ".
std::string file_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} Б", bytes);
  if (bytes < 1'048'576) return fmt::format("{:.1f} КБ", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} МБ", static_cast<double>(bytes) / 1'048'576.0);
}

// Minutes are not folded into hours: 3 725 000 ms gives "62:05".
std::string media_time_text(std::uint64_t ms) {
  return fmt::format("{}:{:02}", ms / 60'000, (ms / 1000) % 60);
}

bool is_audio_file(const FileInfo& file) {
  if (file.image) return false;
  if (file.is_voice_note) return true;
  std::string ext = file.extension;
  // The name is consulted only when the extension field is empty. The last dot counts, so
  // "a.b.MP3" yields "MP3", which is lowercased before the comparison.
  if (ext.empty()) {
    const std::size_t dot = file.name.rfind('.');
    if (dot == std::string::npos) return false;
    ext = file.name.substr(dot + 1);
  }
  for (char& c : ext) c = ascii_lower(c);
  for (const char* known : {"m4a", "mp3", "aac", "wav", "wma", "ogg", "oga", "flac", "opus"}) {
    if (ext == known) return true;
  }
  return false;
}

std::optional<std::uint64_t> duration_ms_of(const FileInfo& file) {
  // Written as !(x > 0) so that NaN is rejected together with zero and negatives.
  if (!file.duration || !(*file.duration > 0)) return std::nullopt;
  return rounded_saturating(*file.duration * 1000.0);
}

VoicePlayRequest voice_play_request(const std::string& open_dialog_id, const FileInfo& file) {
  VoicePlayRequest r;
  r.dialog_id = open_dialog_id;
  r.file_id = file.id;
  r.file_name = file.name;
  r.size = file.size;
  r.duration_ms = duration_ms_of(file);
  return r;
}

std::uint64_t seek_position(double value) {
  return rounded_saturating(value);
}

// The dialog, request and file ids are copied from the playback event, so the seek names the
// playback that the slider was drawn for.
SeekTarget seek_target(const PlaybackEvent& playback, double value) {
  return SeekTarget{playback.dialog_id, playback.request_id, playback.file_id, seek_position(value)};
}

}  // namespace qov::views
