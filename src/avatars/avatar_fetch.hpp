#pragma once
// One avatar request: the download and the decode, on the calling thread.
#include <optional>
#include <string_view>

#include "avatars/avatar_image.hpp"
#include "transport/http_transport.hpp"

namespace qov {

// Only an absolute http or https URL with a host is fetched: a portal-supplied avatar must never make
// the client read a local file or speak another protocol.
bool is_fetchable_avatar_url(std::string_view url);

// Nothing for a refused URL, a network failure, a status outside 200-299, an empty body or an image
// that does not decode.
std::optional<AvatarImage> fetch_avatar(HttpTransport& transport, std::string_view url);

}  // namespace qov
