// Characters beyond the baked ranges, drawn through the real atlas: from DejaVu Sans where it has them,
// from an installed fallback font (the emoji) where it does not, and the box only for what no font has.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "ui/fonts.hpp"

namespace qov::ui {
namespace {

// Expects valid UTF-8, since neither the lead byte nor the length is checked. For "№" (E2 84 96) n
// is 3, the mask 0x0F leaves 2, and the two following bytes add six bits each: 0x84, then 0x2116.
std::vector<char32_t> codepoints(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Looks up the glyph of the first character only, after the same drawable() step that prepares
// text for drawing. The scratch string is declared here so that it lives as long as the view that
// may point into it.
const ImFontGlyph* glyph_shown(const FontSet& fonts, ImFont* f, std::string_view text) {
  std::string scratch;
  const std::string_view shown = fonts.drawable(f, text, scratch);
  unsigned int c = 0;
  ImTextCharFromUtf8(&c, shown.data(), shown.data() + shown.size());
  return f->FindGlyph(static_cast<ImWchar>(c));
}

struct Row {
  const char* text;
  GlyphSource from;  // for the letters and signs that are not in the baked ranges
};

// A row names a single expected source, so characters from the own font and from the fallback need
// separate rows.
const Row kTable[] = {
    {"Счёт № 12 на 100 ₽ (≈ 1 €)", GlyphSource::Own},
    {"Zażółć Gęślą", GlyphSource::Own},
    {"✔ ™ ≤ ґ ә", GlyphSource::Own},
    {"Ελληνικά: αβγδ ΩΣ", GlyphSource::Own},
    {"😀👍🎉", GlyphSource::Fallback},
};

TEST(FontsOnDemand, every_character_of_the_table_is_drawn_from_a_font_at_every_size) {
  ImFontAtlas atlas;
  auto fonts = FontSet::load(atlas);
  ASSERT_TRUE(fonts) << fonts.error();
  GlyphCache& glyphs = *fonts->glyphs();
  for (float size : regular_font_sizes()) {
    for (bool bold : {false, true}) {
      ImFont* f = fonts->pick(size, bold);
      for (const Row& row : kTable) {
        SCOPED_TRACE(std::string(row.text) + " at " + std::to_string(size) + (bold ? " bold" : ""));
        EXPECT_GT(fonts->width(row.text, size, bold), 0.0f);
        for (char32_t c : codepoints(row.text)) {
          // A space leaves no ink and would fail the check below.
          if (c == ' ') continue;
          // Rows mix in plain letters and digits, so a baked glyph passes in any row.
          const GlyphSource src = glyphs.source_of(f, c);
          EXPECT_TRUE(src == GlyphSource::Baked || src == row.from) << "U+" << std::hex << unsigned(c);
          EXPECT_GT(glyphs.ink_of(f, c), 0u) << "U+" << std::hex << unsigned(c);
        }
      }
      // Each character's own glyph: not the box, not "?", and the emoji apart from each other.
      auto same_pixels = [](const ImFontGlyph* a, const ImFontGlyph* b) {
        // The top left corner in the texture identifies a glyph: two characters that start at the
        // same place show the same picture.
        return a->U0 == b->U0 && a->V0 == b->V0;
      };
      for (std::string_view s : {"№", "₽", "≈", "€", "ż", "ł", "ґ", "ә", "™", "≤", "Ω", "😀", "👍"}) {
        const ImFontGlyph* g = glyph_shown(*fonts, f, s);
        EXPECT_FALSE(same_pixels(g, f->FallbackGlyph)) << s;
        EXPECT_FALSE(same_pixels(g, f->FindGlyphNoFallback('?'))) << s;
      }
      EXPECT_FALSE(same_pixels(glyph_shown(*fonts, f, "😀"), glyph_shown(*fonts, f, "👍")));
    }
  }
}

TEST(FontsOnDemand, a_character_no_font_has_is_the_box_and_steering_characters_are_nothing) {
  ImFontAtlas atlas;
  auto fonts = FontSet::load(atlas);
  ASSERT_TRUE(fonts) << fonts.error();
  ImFont* f = fonts->pick(14, false);
  // The width of the box is the yardstick for the other characters no font has. Exact comparison
  // works because they all get the advance of that one glyph.
  const float box = fonts->width("\xF4\x8F\xBF\xBD", 14, false);  // U+10FFFD, a private-use character
  EXPECT_GT(box, 0.0f);
  EXPECT_EQ(fonts->width("\xCD\xB8", 14, false), box) << "U+0378 is not assigned";
  EXPECT_EQ(fonts->width("\xEE\x80\x80", 14, false), box) << "U+E000 of a text is a box, not an emoji";
  const ImFontGlyph* unknown = glyph_shown(*fonts, f, "\xCD\xB8");
  EXPECT_EQ(unknown->U0, f->FallbackGlyph->U0);
  EXPECT_EQ(unknown->V0, f->FallbackGlyph->V0);
  EXPECT_NE(f->FallbackGlyph, f->FindGlyphNoFallback('?'));
  EXPECT_GT(fonts->glyphs()->ink_of(f, 0x0378), 0u) << "the box is drawn";
  EXPECT_EQ(fonts->width("✔\xEF\xB8\x8F", 14, false), fonts->width("✔", 14, false)) << "VS16";
  // A skin tone sign is not a steering character: it is measured as a glyph of its own beside the
  // thumb, so the widths add up.
  EXPECT_EQ(fonts->width("👍\xF0\x9F\x8F\xBD", 14, false),
            fonts->width("👍", 14, false) + fonts->width("\xF0\x9F\x8F\xBD", 14, false));
  // The literal is split because "b" is also a hex digit and would be read as part of the \x8D
  // escape.
  EXPECT_EQ(fonts->width("a\xE2\x80\x8D"
                         "b",
                         14, false),
            fonts->width("ab", 14, false))
      << "ZWJ";
}

// Many new glyphs outgrow the first rows: the texture grows, and what was placed before keeps its pixels.
TEST(FontsOnDemand, the_texture_grows_and_earlier_glyphs_and_the_white_pixel_stay) {
  // Baking, unlike the load used above, also hands out the atlases, whose white pixels are checked
  // at the end.
  auto baked = FontSet::bake();
  ASSERT_TRUE(baked) << baked.error();
  GlyphCache& glyphs = *baked->set.glyphs();
  ImFont* f = baked->set.pick(26, false);
  EXPECT_GT(baked->set.width("ґ", 26, false), 0.0f);
  // The ink of U+0491 and the height are taken before the texture grows, as the state to compare
  // with afterwards.
  const std::uint64_t first_ink = glyphs.ink_of(f, 0x0491);
  ASSERT_GT(first_ink, 0u);
  const int height = glyphs.height();
  std::string many;
  char buf[5];
  // The two ranges give 336 and 256 characters, so 592 at each of the two sizes below.
  for (unsigned c = 0x0100; c < 0x0250; ++c) many += ImTextCharToUtf8(buf, c);
  for (unsigned c = 0x1E00; c < 0x1F00; ++c) many += ImTextCharToUtf8(buf, c);
  // The width itself is not needed: measuring is what brings the glyphs into the texture.
  for (float size : {26.0f, 20.0f}) (void)baked->set.width(many, size, false);
  EXPECT_GT(glyphs.height(), height);
  EXPECT_EQ(glyphs.ink_of(f, 0x0491), first_ink);
  const std::vector<std::uint32_t> px = glyphs.texture_pixels();
  for (const auto& a : baked->atlases) {
    // UV coordinates are fractions of the current size, so they must change when the texture grows
    // although the pixel stays put: row 128 is 0.25 of a height of 512 but 0.125 of 1024.
    // Multiplying by the present size finds the pixel again.
    const int x = static_cast<int>(a->TexUvWhitePixel.x * glyphs.width());
    const int y = static_cast<int>(a->TexUvWhitePixel.y * glyphs.height());
    // ImGui draws solid shapes by sampling this pixel, so anything but opaque white would tint
    // them.
    EXPECT_EQ(px[static_cast<std::size_t>(y) * glyphs.width() + x], 0xFFFFFFFFu);
  }
  const ImFontGlyph* zh = f->FindGlyphNoFallback(0x0416);  // a baked glyph: its rows moved in UV terms
  ASSERT_NE(zh, nullptr);
  EXPECT_LE(zh->V1 * glyphs.height(), static_cast<float>(glyphs.height()));
  EXPECT_GT(glyphs.ink_of(f, 0x0416), 0u);
}

}  // namespace
}  // namespace qov::ui
