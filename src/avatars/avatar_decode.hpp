#pragma once
// Avatar bytes to a small RGBA image: PNG or JPEG recognised by content, the header checked before
// anything is decoded, then fitted into 96 x 96.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/image_decode.hpp"

namespace qov {

inline constexpr std::uint32_t kAvatarBox = 96;
// Larger headers are refused before decoding: a few hundred bytes could otherwise ask for gigabytes.
inline constexpr std::uint32_t kAvatarMaxSourceSide = 4096;

// The size that fits w x h into the 96 x 96 box keeping the aspect ratio (small images are enlarged);
// each side rounded to nearest, halves away from zero, at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_avatar_size(std::uint32_t width, std::uint32_t height);

// Decoded and resampled with an area average into its fitted size; nothing for an unknown format, a
// damaged image or a header over 4096 on either side (or over the decoder's pixel budget).
std::optional<RgbaPixels> decode_avatar(std::string_view bytes);

}  // namespace qov
