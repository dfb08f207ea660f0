#pragma once
// Downloads a file to play: the checked download against the portal's trusted hosts.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "transport/http_agent.hpp"

namespace qov {

// fetch (URL, byte limit) → the file's bytes or an error text.
using VoiceFetcher = std::function<std::expected<std::string, std::string>(std::string_view, std::uint64_t)>;

// "аудио больше {} МБ (лимит R4/R8)" with the limit in whole MiB.
std::string format_audio_too_large(std::uint64_t limit_bytes);

std::expected<std::string, std::string> fetch_voice_file(std::string_view portal_url,
                                                         std::string_view file_url, std::uint64_t limit,
                                                         HttpAgentOptions options = {});

}  // namespace qov
