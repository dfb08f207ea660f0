#pragma once
// The decoders behind decode_fitted: each checks the header against the limits, then hands the
// image to a sink one RGBA row at a time.
#include <cstdint>
#include <span>
#include <string_view>

namespace qov::image_rows {

struct Limits {
  std::uint32_t max_side = 0;
  std::uint64_t max_pixels = 0;
  std::uint32_t box = 0;  // the size rows are wanted for: a JPEG is decoded at a scale that still covers it
};

bool header_fits(std::uint32_t width, std::uint32_t height, const Limits& limits);

class Sink {
 public:
  virtual ~Sink() = default;
  // The header's size and the size the rows come in (smaller for a scaled JPEG); false stops.
  virtual bool start(std::uint32_t width, std::uint32_t height, std::uint32_t row_width,
                     std::uint32_t rows) = 0;
  // Row `y` or, for an interlaced PNG, one pass's pixels of it with the others zero.
  virtual void row(std::uint32_t y, std::span<const std::uint8_t> rgba) = 0;
};

// False for a damaged, truncated or refused image; the sink may have seen some rows by then.
bool decode_png(std::string_view bytes, const Limits& limits, Sink& sink);
bool decode_jpeg(std::string_view bytes, const Limits& limits, Sink& sink);

}  // namespace qov::image_rows
