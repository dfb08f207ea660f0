#pragma once
// Size and time texts of files and audio, shared by the attachment blocks, the recorder panel and the
// attachment queue; and the small decisions of the audio controls.
#include <cstdint>
#include <optional>
#include <string>

#include "api/records.hpp"
#include "media/playback_event.hpp"

namespace qov::views {

// "{} Б", else kibibytes or mebibytes with one decimal and " КБ" / " МБ".
std::string file_size_text(std::uint64_t bytes);
// "{}:{:02}" of whole minutes and seconds; seconds are truncated.
std::string media_time_text(std::uint64_t ms);

bool is_audio_file(const FileInfo& file);
// Seconds to milliseconds, rounded half away from zero and clamped; none unless above 0.
std::optional<std::uint64_t> duration_ms_of(const FileInfo& file);
VoicePlayRequest voice_play_request(const std::string& open_dialog_id, const FileInfo& file);
// A slider value in milliseconds as a seek position: rounded, NaN and negatives 0, saturating.
std::uint64_t seek_position(double value);
SeekTarget seek_target(const PlaybackEvent& playback, double value);

}  // namespace qov::views
