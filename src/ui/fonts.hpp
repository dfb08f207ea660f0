#pragma once
// The fonts of the window: DejaVu Sans regular and bold baked with FreeType at the sizes the screens use,
// with Latin, Cyrillic and the punctuation and symbols of the texts. Text of another size is drawn with
// the nearest baked font, scaled.

#include <cstdint>
#include <expected>
#include <memory>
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

struct BakedFonts;

// Loads the fonts into `atlas` and builds it; fails with a text when a font file cannot be read.
class FontSet final : public TextMetrics {
 public:
  static std::expected<FontSet, std::string> load(ImFontAtlas& atlas, const FontPaths& paths = {});
  // Bakes the fonts on several threads into separate atlases and stacks their pixels into one texture.
  static std::expected<BakedFonts, std::string> bake(const FontPaths& paths = {});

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

// Fonts baked by FontSet::bake: every atlas draws from the one stacked texture (ARGB8888, width × height).
// The first atlas is the one to give the ImGui context.
struct BakedFonts {
  std::vector<std::unique_ptr<ImFontAtlas>> atlases;
  FontSet set;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  BakedFonts();
  BakedFonts(BakedFonts&&) noexcept;
  BakedFonts& operator=(BakedFonts&&) noexcept;
  ~BakedFonts();
  // Points every atlas at the texture made from `argb` and drops the CPU copies of the pixels.
  void use_texture(void* texture_id);
};

// The glyph ranges the fonts are baked with (zero-terminated pairs, as ImGui takes them).
const unsigned short* glyph_ranges();

}  // namespace qov::ui
