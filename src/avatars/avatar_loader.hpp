#pragma once
// The avatar loader: thread qov-avatars downloads avatar images, decodes them and fits them into
// 96 x 96, so the GUI thread never waits on the network or a decoder.
#include <functional>
#include <string>
#include <string_view>

#include "avatars/avatar_image.hpp"
#include "transport/http_agent.hpp"
#include "util/channel.hpp"

namespace qov {

struct AvatarRequest {
  std::string url;  // http or https; anything else is refused without a request
};

// The request side; the thread holds the only receiver and ends once every sender is gone.
using AvatarLoader = Sender<AvatarRequest>;

// Runs on thread qov-avatars, once per decoded image. Failures are not reported.
using AvatarCallback = std::function<void(AvatarImage)>;

// Starts the detached thread qov-avatars with its own transport (3 redirects, unpaced). The process
// ends with "spawn qov-avatars" when the thread cannot be started. `options` lets tests trust their
// own certificate authority. Connections to local addresses are refused except to the host of
// `portal_url` (avatar_connect_check).
AvatarLoader spawn_avatar_loader(AvatarCallback deliver, std::string_view portal_url,
                                 HttpAgentOptions options = {});

}  // namespace qov
