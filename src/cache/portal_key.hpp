#pragma once
// The folder name of a portal under "accounts".
#include <optional>
#include <string>
#include <string_view>

namespace qov {

// The host of the portal address when it parses as a URL with a host, else the whole text; made
// file-name safe. A key that would name the "accounts" folder itself or its parent ("", ".", "..")
// becomes underscores, so no path built on it leaves that folder.
std::string cache_portal_key(std::string_view portal);

}  // namespace qov
