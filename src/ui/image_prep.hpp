#pragma once
// Image pixels prepared for drawing at one size: scaled with an area average (the software renderer's own
// scaling is nearest-neighbour) and with rounded corners cut into the alpha, so the image is drawn as a
// plain unscaled copy.

#include <vector>

#include "ui/image.hpp"
#include "ui/style.hpp"

namespace qov::ui {

// RGBA pixels of `image` at width × height with the corners rounded; empty for an invalid image or size.
std::vector<std::uint8_t> prepare_image(const RgbaImage& image, int width, int height, const Radius& radius);

}  // namespace qov::ui
