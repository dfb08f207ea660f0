#pragma once
// Which avatar pictures to fetch, and keeping the ones that arrive.
#include <cstdint>
#include <span>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

inline constexpr std::size_t kAvatarRequestCap = 80;
inline constexpr std::uint32_t kMaxImageSide = 4096;

void queue_avatars(App& app);
// An image handle only for a buffer of exactly width × height RGBA pixels within the size cap.
ui::ImageHandle checked_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);

AppTask on_event(App& app, ev::AvatarLoaded e);

}  // namespace qov
