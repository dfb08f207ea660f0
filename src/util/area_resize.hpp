#pragma once
// Area-average resampling of RGBA pixels: each target pixel is the mean of the source pixels its
// area covers, partly covered pixels weighted by the covered share; each channel rounded to nearest.
// Works for shrinking and enlarging alike.
#include <cstdint>
#include <span>
#include <vector>

namespace qov {

// `pixels` holds width * height * 4 bytes, top row first. Empty when a size is 0 or the buffer is short.
std::vector<std::uint8_t> resize_area_average(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t new_width,
                                              std::uint32_t new_height);

}  // namespace qov
