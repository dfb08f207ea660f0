#include "util/fuzz/image_check.hpp"

#include <optional>

#include "util/image_decode.hpp"

namespace qov::testing {

namespace {

std::string check_box(std::string_view input, std::uint32_t max_side, std::uint32_t box) {
  // The sanitizers of the fuzz build catch reads and writes outside the buffers; here: a fitted size
  // that touches the box, pixels that match it, and the same answer again and from an exact copy.
  const auto first = decode_fitted(input, max_side, box);
  if (first) {
    if (first->width == 0 || first->height == 0 || first->width > box || first->height > box)
      return "fitted size outside the box";
    if (first->width != box && first->height != box) return "fitted size does not touch the box";
    if (first->pixels.size() != std::size_t{first->width} * first->height * 4)
      return "pixels do not match the size";
  }
  const std::string copy(input);  // a buffer without slack after its end
  const auto again = decode_fitted(copy, max_side, box);
  if (first.has_value() != again.has_value()) return "two decodes of the same bytes differ in success";
  if (first &&
      (first->width != again->width || first->height != again->height || first->pixels != again->pixels))
    return "two decodes of the same bytes differ";
  return {};
}

}  // namespace

std::string check_image_decode(std::string_view input) {
  if (auto failure = check_box(input, kMaxDecodedSide, 480); !failure.empty()) return "preview: " + failure;
  if (auto failure = check_box(input, 4096, 96); !failure.empty()) return "avatar: " + failure;
  return {};
}

}  // namespace qov::testing
