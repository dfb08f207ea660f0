#pragma once
// The fonts of the window: DejaVu Sans regular and bold baked with FreeType at the sizes the screens use,
// with Latin, Cyrillic and the punctuation and symbols of the texts; every other character is added when
// a text first needs it (see glyph_cache.hpp). Text of another size is drawn with the nearest baked font,
// scaled.

#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ui/glyph_cache.hpp"
#include "ui/text_metrics.hpp"

struct ImFont;
struct ImFontAtlas;

namespace qov::ui {

struct FontPaths {
  std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  friend bool operator==(const FontPaths&, const FontPaths&) = default;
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
  // Measures `text` as drawn, adding the glyphs it needs first.
  float width(std::string_view text, float size, bool bold) const override;
  // `text` ready for `font` to draw: its glyphs added, characters the toolkit cannot hold replaced.
  std::string_view drawable(ImFont* font, std::string_view text, std::string& scratch) const;
  GlyphCache* glyphs() const { return glyphs_.get(); }

 private:
  friend struct BakedFonts;
  void adopt_all(std::shared_ptr<GlyphCache> glyphs);

  struct Entry {
    float size;
    bool bold;
    ImFont* font;
  };
  std::vector<Entry> fonts_;
  std::shared_ptr<GlyphCache> glyphs_;
};

// Fonts baked by FontSet::bake: every atlas draws from the one stacked texture, whose pixels the glyph
// cache of `set` keeps (baked rows first, added glyphs below). The first atlas is the one to give the
// ImGui context.
struct BakedFonts {
  std::vector<std::unique_ptr<ImFontAtlas>> atlases;
  FontSet set;
  BakedFonts();
  BakedFonts(BakedFonts&&) noexcept;
  BakedFonts& operator=(BakedFonts&&) noexcept;
  ~BakedFonts();
  // Points every atlas at `texture_id` and drops what only the baking needed (pixels, font file copies).
  void use_texture(void* texture_id);
};

// Starts baking `paths` in the background, for the top of main: the window opened later takes the
// result, so its fonts are ready when it is.
void start_font_baking(const FontPaths& paths = {});
// The baking started for `paths`, else one started now.
std::future<std::expected<BakedFonts, std::string>> font_baking(const FontPaths& paths);

// The glyph ranges the fonts are baked with (zero-terminated pairs, as ImGui takes them).
const unsigned short* glyph_ranges();

}  // namespace qov::ui
