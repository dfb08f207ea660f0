#pragma once
// The fonts of the window: DejaVu Sans regular and bold baked with FreeType at the sizes the screens use,
// with Latin, Cyrillic and the punctuation and symbols of the texts. Text of another size is drawn with
// the nearest baked font, scaled.

#include <expected>
#include <string>
#include <vector>

#include "ui/text_metrics.hpp"

struct ImFont;
struct ImFontAtlas;

namespace qov::ui {

struct FontPaths {
  std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};

inline const std::vector<float>& regular_font_sizes() {
  static const std::vector<float> s{10, 11, 12, 13, 14, 15, 16, 20, 26};
  return s;
}
inline const std::vector<float>& bold_font_sizes() {
  static const std::vector<float> s{14, 16, 20};
  return s;
}

// Loads the fonts into `atlas` and builds it; fails with a text when a font file cannot be read.
class FontSet final : public TextMetrics {
 public:
  static std::expected<FontSet, std::string> load(ImFontAtlas& atlas, const FontPaths& paths = {});

  ImFont* pick(float size, bool bold) const;
  float width(std::string_view text, float size, bool bold) const override;

 private:
  struct Entry {
    float size;
    bool bold;
    ImFont* font;
  };
  std::vector<Entry> fonts_;
};

// The glyph ranges the fonts are baked with (zero-terminated pairs, as ImGui takes them).
const unsigned short* glyph_ranges();

}  // namespace qov::ui
