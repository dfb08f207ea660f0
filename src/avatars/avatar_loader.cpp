/*
 * Runs avatar downloads on a thread of their own. Requests go in through a channel,
 * AvatarThread::run fetches them, and finished images reach the callback on that same thread. Both
 * sides hold the shared `stopped` flag, which ends the loop between steps and during a fetch.
 */
#include "avatars/avatar_loader.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "avatars/avatar_decode.hpp"
#include "avatars/avatar_fetch.hpp"
#include "transport/abandon.hpp"
#include "transport/http_transport.hpp"
#include "util/thread.hpp"

namespace qov {

// Owned jointly by the loader and the thread, so the flag lives as long as either needs it.
struct AvatarLoader::Shared {
  std::atomic<bool> stopped = false;
};

namespace {

struct AvatarThread {
  Receiver<AvatarRequest> requests;
  AvatarCallback deliver;
  HttpTransport transport;
  std::shared_ptr<AvatarLoader::Shared> shared;

  AvatarThread(Receiver<AvatarRequest> rx, AvatarCallback cb, HttpAgentOptions options,
               std::shared_ptr<AvatarLoader::Shared> s)
      : requests(std::move(rx)),
        deliver(std::move(cb)),
        transport(false, std::move(options)),
        shared(std::move(s)) {}

  // Requests one at a time in arrival order; every failure drops its request without a word.
  void run() {
    // Stays in scope for the whole loop, so its condition covers every fetch below.
    const AbandonWhen give_up([s = shared] { return s->stopped.load(); });
    while (auto req = requests.recv()) {
      // Checked right after recv, so the empty wake-up request from stop is not fetched.
      if (shared->stopped) return;
      auto image = fetch_avatar(transport, req->url);
      // A stop during the fetch also suppresses delivery of an image that did arrive.
      if (shared->stopped) return;
      if (image && deliver) deliver(std::move(*image));
    }
  }
};

}  // namespace

AvatarLoader::AvatarLoader(Sender<AvatarRequest> requests, std::shared_ptr<Shared> shared, std::thread thread)
    : requests_(std::move(requests)), shared_(std::move(shared)), thread_(std::move(thread)) {}

// The source is left with a null `shared_`, so its send hands requests back and its destructor has
// no thread to join.
AvatarLoader::AvatarLoader(AvatarLoader&& other) noexcept
    : requests_(std::move(other.requests_)),
      shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)) {}

AvatarLoader& AvatarLoader::operator=(AvatarLoader&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first: assigning over a joinable std::thread terminates the
    // program.
    stop();
    requests_ = std::move(other.requests_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AvatarLoader::~AvatarLoader() {
  stop();
}

std::expected<void, AvatarRequest> AvatarLoader::send(AvatarRequest request) const {
  if (!shared_ || shared_->stopped) return std::unexpected(std::move(request));
  return requests_.send(std::move(request));
}

void AvatarLoader::stop() {
  // The flag has to be set before the wake-up, or the thread could take the empty request and go
  // back to waiting, leaving join stuck. Do not call this from the callback, where the thread
  // would join itself. A second call finds nothing to join.
  if (shared_) shared_->stopped = true;
  // Other request sides may still be open: an empty request (never fetched) wakes a waiting thread.
  if (requests_) (void)requests_.send(AvatarRequest{});
  if (thread_.joinable()) thread_.join();
  requests_ = Sender<AvatarRequest>();
}

AvatarLoader spawn_avatar_loader(AvatarCallback deliver, std::string_view portal_url,
                                 HttpAgentOptions options) {
  // Replaces any check the caller put in `options`, and must happen before they are moved into the
  // thread's state.
  options.connect_check = avatar_connect_check(portal_url);
  auto [tx, rx] = make_channel<AvatarRequest>();
  auto shared = std::make_shared<AvatarLoader::Shared>();
  // The thread holds the only reference: the transport goes on the thread that used it.
  auto state = std::make_unique<AvatarThread>(std::move(rx), std::move(deliver), std::move(options), shared);
  std::thread thread = spawn_named(
      "qov-avatars", [state = std::shared_ptr<AvatarThread>(std::move(state))] { state->run(); },
      "spawn qov-avatars");
  return AvatarLoader(std::move(tx), std::move(shared), std::move(thread));
}

}  // namespace qov
