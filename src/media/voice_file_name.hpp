#pragma once
// The name a downloaded file gets in the session folder: only the last path part, only characters
// that are safe on every file system, never hidden, never empty, at most 80 characters.
#include <string>
#include <string_view>

namespace qov {

inline constexpr std::size_t kVoiceFileNameMax = 80;

std::string safe_voice_file_name(std::string_view file_name);

}  // namespace qov
