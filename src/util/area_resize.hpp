#pragma once
// Area-average resampling of RGBA pixels: each target pixel is the mean of the source pixels its
// area covers, partly covered pixels weighted by the covered share; each channel rounded to nearest.
// Works for shrinking and enlarging alike.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qov {

// `pixels` holds width * height * 4 bytes, top row first. Empty when a size is 0 or the buffer is short.
std::vector<std::uint8_t> resize_area_average(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t new_width,
                                              std::uint32_t new_height);

// The same resampling fed one source row at a time, so a decoder never needs the whole source in
// memory: only the target's sums (new_width * new_height * 4 counters) are kept. Rows may come in any
// order, and one row may come in parts (the pixels of the other parts zero) whose sums add up.
class AreaResizer {
 public:
  // Nothing is kept when a size is 0: `finish` then gives an empty buffer.
  AreaResizer(std::uint32_t width, std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height);

  // `rgba` holds `width` pixels of source row `y`; rows past the height are ignored.
  void add_row(std::uint32_t y, std::span<const std::uint8_t> rgba);
  std::vector<std::uint8_t> finish() const;

 private:
  struct Tap {
    std::uint32_t index;
    std::uint64_t weight;
  };
  std::uint32_t width_ = 0, height_ = 0, new_width_ = 0, new_height_ = 0;
  std::vector<std::vector<Tap>> columns_;         // per target column: its source columns
  std::vector<std::vector<Tap>> targets_of_row_;  // per source row: the target rows it falls into
  std::vector<std::uint64_t> line_;
  std::vector<std::uint64_t> acc_;
};

}  // namespace qov
