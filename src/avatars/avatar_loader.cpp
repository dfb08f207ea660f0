#include "avatars/avatar_loader.hpp"

#include <memory>

#include "avatars/avatar_decode.hpp"
#include "avatars/avatar_fetch.hpp"
#include "transport/http_transport.hpp"
#include "util/thread.hpp"

namespace qov {
namespace {

struct AvatarThread {
  Receiver<AvatarRequest> requests;
  AvatarCallback deliver;
  HttpTransport transport;

  AvatarThread(Receiver<AvatarRequest> rx, AvatarCallback cb, HttpAgentOptions options)
      : requests(std::move(rx)), deliver(std::move(cb)), transport(false, std::move(options)) {}

  // Requests one at a time in arrival order; every failure drops its request without a word.
  void run() {
    while (auto req = requests.recv()) {
      auto image = fetch_avatar(transport, req->url);
      if (image && deliver) deliver(std::move(*image));
    }
  }
};

}  // namespace

AvatarLoader spawn_avatar_loader(AvatarCallback deliver, std::string_view portal_url,
                                 HttpAgentOptions options) {
  options.connect_check = avatar_connect_check(portal_url);
  auto [tx, rx] = make_channel<AvatarRequest>();
  auto state = std::make_shared<AvatarThread>(std::move(rx), std::move(deliver), std::move(options));
  // Lives until every sender is gone; nobody joins it.
  spawn_named(
      "qov-avatars", [state] { state->run(); }, "spawn qov-avatars")
      .detach();
  return std::move(tx);
}

}  // namespace qov
