#pragma once
// The avatar loader: thread qov-avatars downloads avatar images, decodes them and fits them into
// 96 x 96, so the GUI thread never waits on the network or a decoder.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "avatars/avatar_image.hpp"
#include "transport/http_agent.hpp"
#include "util/channel.hpp"

namespace qov {

struct AvatarRequest {
  std::string url;  // http or https; anything else is refused without a request
};

// Runs on thread qov-avatars, once per decoded image. Failures are not reported.
using AvatarCallback = std::function<void(AvatarImage)>;

// Owns thread qov-avatars. Its end (or stop) gives up the request in flight and the queued ones and
// joins the thread, so the thread never outlives the loader: its network and TLS state goes before
// the process tears its libraries down.
class AvatarLoader {
 public:
  struct Shared;
  AvatarLoader() = default;
  AvatarLoader(Sender<AvatarRequest> requests, std::shared_ptr<Shared> shared, std::thread thread);
  AvatarLoader(AvatarLoader&&) noexcept;
  AvatarLoader& operator=(AvatarLoader&&) noexcept;
  ~AvatarLoader();

  // Queues the request; it comes back when the loader has stopped.
  std::expected<void, AvatarRequest> send(AvatarRequest request) const;
  // A request side for others (the GUI's sink); its requests are dropped once the loader stopped.
  Sender<AvatarRequest> sender() const { return requests_; }
  void stop();

 private:
  Sender<AvatarRequest> requests_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Starts thread qov-avatars with its own transport (3 redirects, unpaced). The process ends with
// "spawn qov-avatars" when the thread cannot be started. `options` lets tests trust their own
// certificate authority. Connections to local addresses are refused except to the host of
// `portal_url` (avatar_connect_check).
AvatarLoader spawn_avatar_loader(AvatarCallback deliver, std::string_view portal_url,
                                 HttpAgentOptions options = {});

}  // namespace qov
