/*
 * Value types for positions, sizes, paddings and sizing modes, with small helpers computed from
 * their own fields. Edges and sums are worked out on each call, and equality compares floats
 * exactly, so a rounding difference counts as a change.
 */
#pragma once
// Plain geometry and sizing values of the element tree, in logical pixels.

#include <algorithm>
#include <limits>

namespace qov::ui {

// Adding or taking away a finite amount leaves it infinite, but infinity minus infinity is NaN,
// which compares false with everything.
inline constexpr float kInfinite = std::numeric_limits<float>::infinity();

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  // The right and bottom edges are outside: with x 0 and width 10, 9.5 is in and 10 is not, so a
  // point on a shared edge belongs to one neighbour.
  bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  // Rectangles that only touch along an edge don't intersect.
  bool intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  bool operator==(const Rect&) const = default;
};

// Two numbers mean vertical, then horizontal.
struct Padding {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;

  constexpr Padding() = default;
  // Not explicit, so a plain number converts to the same padding on four sides.
  constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}
  constexpr Padding(float vertical, float horizontal)
      : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
  constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}

  constexpr float horizontal() const { return left + right; }
  constexpr float vertical() const { return top + bottom; }
  bool operator==(const Padding&) const = default;
};

// `value` has a meaning for Fixed only; the factories set it to 0 otherwise, since equality
// compares it too.
struct Length {
  enum class Kind { Shrink, Fill, Fixed };
  Kind kind = Kind::Shrink;
  float value = 0;

  static constexpr Length shrink() { return {Kind::Shrink, 0}; }
  static constexpr Length fill() { return {Kind::Fill, 0}; }
  static constexpr Length fixed(float px) { return {Kind::Fixed, px}; }
  constexpr bool is_fill() const { return kind == Kind::Fill; }
  constexpr bool is_fixed() const { return kind == Kind::Fixed; }
  constexpr bool is_shrink() const { return kind == Kind::Shrink; }
  bool operator==(const Length&) const = default;
};

inline constexpr Length Fill = Length::fill();
inline constexpr Length Shrink = Length::shrink();
inline constexpr Length Fixed(float px) {
  return Length::fixed(px);
}

enum class Align { Start, Center, End };

}  // namespace qov::ui
