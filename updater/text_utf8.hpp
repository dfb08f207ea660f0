#pragma once
// The two UTF-8 helpers the updater needs; it shares no code with the client.

#include <string_view>

namespace qovupd {

bool is_valid_utf8(std::string_view s);

// Strips characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace qovupd
