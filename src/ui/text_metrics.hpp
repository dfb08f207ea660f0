#pragma once
// Text measurement behind an interface: the fonts measure for real, layout tests use fake metrics.

#include <string_view>

namespace qov::ui {

class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  // Advance width of a single line of text at the given pixel size.
  virtual float width(std::string_view text, float size, bool bold) const = 0;
};

// Every code point is `factor` × size wide; for tests.
class FixedWidthMetrics final : public TextMetrics {
 public:
  explicit FixedWidthMetrics(float factor = 0.5f) : factor_(factor) {}
  float width(std::string_view text, float size, bool bold) const override;

 private:
  float factor_;
};

}  // namespace qov::ui
