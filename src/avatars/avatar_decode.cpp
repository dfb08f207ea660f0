/*
 * Applies the avatar box and the limit on source sides to the shared image fitting and decoding.
 */
#include "avatars/avatar_decode.hpp"

namespace qov {

std::pair<std::uint32_t, std::uint32_t> fit_avatar_size(std::uint32_t width, std::uint32_t height) {
  return fit_into_box(width, height, kAvatarBox);
}

std::optional<RgbaPixels> decode_avatar(std::string_view bytes) {
  return decode_fitted(bytes, kAvatarMaxSourceSide, kAvatarBox);
}

}  // namespace qov
