/*
 * Requests the avatars of the listed chats and checks pictures before they are shown.
 * queue_avatars records each URL in requested_avatars, so it is asked for once, and leaves a
 * pending AvatarState that the AvatarLoaded handler fills. checked_image also serves the message
 * image previews.
 */
#include "app/avatars.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/log.hpp"

namespace qov {

void queue_avatars(App& app) {
  // Once the cap is reached no candidate can be requested any more.
  if (app.requested_avatars.size() >= kAvatarRequestCap) return;
  // The pointers and views refer to strings inside the chat lists, which must not change until the
  // loop below is done.
  std::vector<const std::string*> candidates;
  std::unordered_set<std::string_view> seen;
  const auto collect = [&](const std::vector<Chat>& chats) {
    for (const Chat& c : chats) {
      if (!c.avatar.empty() && seen.insert(c.avatar).second) candidates.push_back(&c.avatar);
    }
  };
  collect(app.chats);
  collect(app.folder_chats);
  for (const std::string* url : candidates) {
    // Checked again because each new URL grows the set.
    if (app.requested_avatars.size() >= kAvatarRequestCap) return;
    if (!app.requested_avatars.insert(*url).second) continue;
    app.avatar_images[*url] = AvatarState{};
    if (app.avatar_requests) app.avatar_requests->request(*url);
  }
}

ui::ImageHandle checked_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
  // Four bytes per pixel: a 2x3 picture needs exactly 24. Widening to size_t first has the product
  // computed in that type.
  if (pixels.size() != std::size_t{width} * height * 4) return nullptr;
  return ui::make_image(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

AppTask on_event(App& app, ev::AvatarLoaded e) {
  const std::uint32_t w = e.image.width;
  const std::uint32_t h = e.image.height;
  ui::ImageHandle image = checked_image(w, h, std::move(e.image.pixels));
  if (!image) {
    // A picture whose buffer does not match its size would be read out of bounds when drawn.
    log::warn("app", "аватар отброшен: {}x{} не совпадает с размером данных", w, h);
    return {};
  }
  app.avatar_images[e.image.url] = AvatarState{std::move(image)};
  return {};
}

}  // namespace qov
