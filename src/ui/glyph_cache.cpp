/*
 * Draws characters into the font texture on demand and registers them with the toolkit's fonts. A
 * text first goes through `drawable`, which swaps characters the toolkit can't hold for slots,
 * then through `ensure`, which rasterises what the font lacks: `add` picks a face, `place` finds
 * room on a shelf, and the pixels are copied into the rows below the baked ones. A font must be
 * adopted before `ensure` does anything for it. Texture coordinates depend on the total height, so
 * the texture doesn't grow between `begin_frame` and `end_frame`; glyphs without room wait until
 * it has grown.
 */
#include "ui/glyph_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "ui/font_fallback.hpp"

namespace qov::ui {

namespace {

// The box: the glyph of every character no font has (and of the private-use characters of a text).
constexpr unsigned int kBox = 0x0001;
// The first growth gives at least this many rows and later ones at least double them, so a few new
// glyphs don't each change the texture's height.
constexpr int kFirstRows = 64;

// Characters that only steer others (joiners, variation selectors, direction marks): drawn as nothing.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0x034F || c == 0x180E ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Counts only characters that are emoji by default: U+1F600 is one, while U+00A9 is text unless a
// variation selector follows it.
bool shown_as_emoji(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
}

// FreeType's 26.6 fixed point rounded up to whole pixels: 64 gives 1, 65 gives 2.
int ft_ceil(FT_Pos v) {
  return static_cast<int>((v + 63) >> 6);
}

// A glyph's pixels, row by row without padding. `left` and `top` are the distances from the pen
// position to the left edge and from the baseline up to the top edge; `advance` is in pixels.
struct Bitmap {
  int w = 0;
  int h = 0;
  int left = 0;
  int top = 0;
  float advance = 0;
  bool colored = false;
  std::vector<std::uint32_t> argb;
};

// Undoes premultiplied alpha, rounding to nearest: a channel of 64 at alpha 128 becomes (64 * 255
// + 64) / 128 = 128. The cap at 255 keeps a channel larger than its alpha from spilling into the
// next byte.
std::uint32_t straight(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
  if (a == 0) return 0;
  auto un = [a](std::uint32_t v) { return std::min<std::uint32_t>(255, (v * 255 + a / 2) / a); };
  return (a << 24) | (un(r) << 16) | (un(g) << 8) | un(b);
}

// The rendered glyph in the slot as straight-alpha ARGB, scaled by `scale` (bitmap strikes only).
Bitmap from_slot(FT_GlyphSlot slot, float scale) {
  const FT_Bitmap& bm = slot->bitmap;
  Bitmap out;
  const int sw = static_cast<int>(bm.width);
  const int sh = static_cast<int>(bm.rows);
  out.colored = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  // Gives one pixel as premultiplied B, G, R, A, whatever the slot's format. Plain coverage
  // becomes white times coverage, so the averaging below treats colour and grey glyphs alike.
  auto premultiplied = [&](int x, int y, std::uint32_t px[4]) {
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
      for (int k = 0; k < 4; ++k) px[k] = row[x * 4 + k];
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One bit per pixel, highest bit first: pixel 10 is bit 5 of byte 1.
      const std::uint32_t a = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      px[0] = px[1] = px[2] = px[3] = a;
    } else {
      const std::uint32_t a = row[x];
      px[0] = px[1] = px[2] = px[3] = a;
    }
  };
  if (scale == 1.0f) {
    out.w = sw;
    out.h = sh;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = static_cast<float>(ft_ceil(slot->advance.x));
    out.argb.resize(static_cast<std::size_t>(sw) * sh);
    for (int y = 0; y < sh; ++y) {
      for (int x = 0; x < sw; ++x) {
        std::uint32_t p[4];
        premultiplied(x, y, p);
        out.argb[static_cast<std::size_t>(y) * sw + x] =
            out.colored ? straight(p[0], p[1], p[2], p[3]) : (p[3] << 24) | 0xFFFFFFu;
      }
    }
    return out;
  }
  // A colour strike is far larger than text: averaged down over the source pixels each target covers.
  out.w = std::max(1, static_cast<int>(std::lround(sw * scale)));
  out.h = std::max(1, static_cast<int>(std::lround(sh * scale)));
  out.left = static_cast<int>(std::lround(slot->bitmap_left * scale));
  out.top = static_cast<int>(std::lround(slot->bitmap_top * scale));
  out.advance = std::round(static_cast<float>(slot->advance.x) / 64.0f * scale);
  out.argb.resize(static_cast<std::size_t>(out.w) * out.h);
  for (int y = 0; y < out.h; ++y) {
    // The source rows of target row y. 10 rows onto 3 give 0-3, 3-6 and 6-10, end excluded, with
    // no gap or overlap; the max keeps at least one row when the glyph is enlarged, so the divisor
    // below is not zero.
    const int y0 = y * sh / out.h;
    const int y1 = std::max(y0 + 1, (y + 1) * sh / out.h);
    for (int x = 0; x < out.w; ++x) {
      const int x0 = x * sw / out.w;
      const int x1 = std::max(x0 + 1, (x + 1) * sw / out.w);
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          std::uint32_t p[4];
          premultiplied(sx, sy, p);
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      }
      const std::uint32_t n = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
      std::uint32_t p[4];
      // The average is taken before alpha is divided out, so that transparent pixels don't tint
      // the edges with their colour. Adding n / 2 rounds to nearest.
      for (int k = 0; k < 4; ++k) p[k] = (sum[k] + n / 2) / n;
      out.argb[static_cast<std::size_t>(y) * out.w + x] =
          out.colored ? straight(p[0], p[1], p[2], p[3]) : (p[3] << 24) | 0xFFFFFFu;
    }
  }
  return out;
}

}  // namespace

struct GlyphCache::Library {
  FT_Library lib = nullptr;
  Library() {
    // Failure isn't reported here: `lib` stays null and `face_for` then opens no face.
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

struct GlyphCache::Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
  }

  // The glyph of `c` at `size` pixels (the toolkit's measure: ascender to descender), as the toolkit's
  // own FreeType builder renders it; `em` is the text font's em in pixels, for strikes of bitmaps.
  std::optional<Bitmap> render(char32_t c, float size, float em) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    // Index 0 is the font's sign for a missing glyph. Giving nothing instead lets `add` go on to a
    // fallback font; `adopt` asks for index 0 itself through `render_index`.
    if (index == 0) return std::nullopt;
    return render_index(index, size, em);
  }

  std::optional<Bitmap> render_index(FT_UInt index, float size, float em) {
    float scale = 1.0f;
    FT_Int32 flags = FT_LOAD_TARGET_NORMAL;
    if (FT_HAS_COLOR(face)) flags |= FT_LOAD_COLOR;
    if (FT_IS_SCALABLE(face)) {
      FT_Size_RequestRec req{};
      // Real dimensions measure from ascender to descender, unlike the em. The height is in 26.6
      // fixed point and the cast drops a fraction of `size` first: 16.5 asks for 16 * 64 = 1024.
      req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
      req.height = static_cast<FT_Long>(size) * 64;
      if (FT_Request_Size(face, &req) != 0) return std::nullopt;
      // Outlines are wanted even where the font also has embedded bitmaps, so `scale` stays 1 for
      // scalable faces.
      flags |= FT_LOAD_NO_BITMAP;
    } else {
      if (face->num_fixed_sizes <= 0) return std::nullopt;
      // The smallest strike at least as large as wanted, else the largest.
      int best = 0;
      for (int i = 1; i < face->num_fixed_sizes; ++i) {
        const FT_Pos have = face->available_sizes[best].y_ppem;
        const FT_Pos next = face->available_sizes[i].y_ppem;
        const FT_Pos want = static_cast<FT_Pos>(em * 64);
        if ((have < want && next > have) || (next >= want && next < have)) best = i;
      }
      if (FT_Select_Size(face, best) != 0) return std::nullopt;
      // Brings the strike to the text's em: a strike of 64 pixels for an em of 16 is scaled by
      // 0.25.
      scale = em / (static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f);
    }
    if (FT_Load_Glyph(face, index, flags) != 0) return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
      return std::nullopt;
    return from_slot(face->glyph, scale);
  }
};

GlyphCache::GlyphCache(std::string regular_file, std::string bold_file, std::vector<ImFontAtlas*> atlases,
                       int width, int baked_height, const std::vector<std::uint32_t>& baked)
    : regular_file_(std::move(regular_file)),
      bold_file_(std::move(bold_file)),
      atlases_(std::move(atlases)),
      width_(width),
      baked_height_(baked_height),
      ft_(std::make_unique<Library>()) {
  // Only the coverage is kept, one byte a pixel instead of four; `texture_pixels` puts the white
  // back.
  baked_alpha_.resize(baked.size());
  for (std::size_t i = 0; i < baked.size(); ++i) baked_alpha_[i] = static_cast<std::uint8_t>(baked[i] >> 24);
}

GlyphCache::~GlyphCache() {
  faces_.clear();  // before the library
}

// Opens each file and index once and keeps the result, failures too: a null face stays in the map,
// so a file that can't be opened isn't tried again for every character. The cache owns the face
// returned.
GlyphCache::Face* GlyphCache::face_for(const std::string& path, int index) {
  auto key = std::make_pair(path, index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second.get();
  auto face = std::make_unique<Face>();
  if (ft_->lib == nullptr || FT_New_Face(ft_->lib, path.c_str(), index, &face->face) != 0) {
    face->face = nullptr;
  } else {
    // `FT_Get_Char_Index` looks characters up in the selected map, and `render` passes it Unicode
    // values.
    FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
  }
  Face* out = face->face != nullptr ? face.get() : nullptr;
  faces_.emplace(std::move(key), std::move(face));
  return out;
}

// Adds empty rows at the bottom and corrects everything that is expressed as a fraction of the
// height. Callers must not run it while a frame is being drawn, and must read `height()` after it.
void GlyphCache::grow(int at_least) {
  const int old_h = height();
  const int rows = std::max({rows_ * 2, rows_ + at_least, kFirstRows});
  // The width doesn't change, so the pixels already written keep their places.
  rows_pixels_.resize(static_cast<std::size_t>(width_) * rows, 0);
  rows_ = rows;
  // Keeps each glyph on its texel row: growing from 512 to 576 rows, row 256 moves from V 0.5 to
  // 0.5 * 512 / 576 = 0.444, which is 256 / 576.
  const float k = static_cast<float>(old_h) / static_cast<float>(height());
  for (ImFontAtlas* atlas : atlases_) {
    for (ImFont* font : atlas->Fonts) {
      for (ImFontGlyph& g : font->Glyphs) {
        g.V0 *= k;
        g.V1 *= k;
      }
    }
    atlas->TexUvWhitePixel.y *= k;
    atlas->TexUvScale.y = 1.0f / static_cast<float>(height());
    atlas->TexHeight = height();
  }
}

// Fills shelves from left to right and opens a new one below the tallest glyph when the width runs
// out. `x` and `y` count from the first row below the baked ones, and are set only on success.
bool GlyphCache::place(int w, int h, int& x, int& y) {
  if (w + 1 > width_) return false;
  if (shelf_x_ + w + 1 > width_) {
    shelf_y_ += shelf_h_;
    shelf_x_ = 0;
    shelf_h_ = 0;
  }
  if (shelf_y_ + h + 1 > rows_) {
    // Within a frame the glyphs drawn so far carry their texture coordinates already.
    if (in_frame_) return false;
    grow(shelf_y_ + h + 1 - rows_);
  }
  x = shelf_x_;
  y = shelf_y_;
  // One spare column and row, still zero, keep neighbours from bleeding into each other when the
  // texture is sampled between texels.
  shelf_x_ += w + 1;
  shelf_h_ = std::max(shelf_h_, h + 1);
  return true;
}

// The character behind a slot, or `c` itself when it is not a slot in use.
char32_t GlyphCache::codepoint_of(unsigned int c) const {
  return slots_.char_of(c).value_or(c);
}

// Gives `font` a glyph for `c`, which may be a slot: the glyph is registered under `c`, while
// fonts and `sources_` are asked by the real character. False means there was no room; nothing is
// recorded then, so a later `ensure` tries again. The caller rebuilds the lookup table.
bool GlyphCache::add(ImFont* font, const FontState& state, unsigned int c) {
  const char32_t cp = codepoint_of(c);
  const auto key = std::make_pair(static_cast<const ImFont*>(font), cp);
  const ImWchar wc = static_cast<ImWchar>(c);
  if (invisible(cp)) {
    // An empty glyph without advance, so the character takes no space and isn't drawn as the
    // fallback box.
    font->AddGlyph(nullptr, wc, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    sources_[key] = GlyphSource::Invisible;
    return true;
  }
  const float em = state.em;
  std::optional<Bitmap> bitmap;
  // A private-use character means nothing outside the program that wrote it: the box.
  const bool private_use = is_private_use(cp);
  GlyphSource source = GlyphSource::Own;
  Face* own = face_for(state.bold ? bold_file_ : regular_file_, 0);
  const bool emoji = shown_as_emoji(cp);
  std::optional<FontFile> other;
  // Looked up before the font's own file, because a colour font wins over it for emoji. Without a
  // colour font the own glyph is tried first, as for other characters.
  if (emoji) other = fallback_font_for(cp, true);
  if (own != nullptr && !(other && other->color) && !private_use) bitmap = own->render(cp, state.size, em);
  if (!bitmap && !private_use) {
    if (!other) other = fallback_font_for(cp, emoji);
    if (other) {
      if (Face* face = face_for(other->path, other->index)) bitmap = face->render(cp, state.size, em);
      source = GlyphSource::Fallback;
    }
  }
  if (!bitmap) {
    const ImFontGlyph* box = font->FindGlyphNoFallback(static_cast<ImWchar>(kBox));
    if (box == nullptr) return true;
    font->AddGlyph(nullptr, wc, box->X0, box->Y0, box->X1, box->Y1, box->U0, box->V0, box->U1, box->V1,
                   box->AdvanceX);
    sources_[key] = GlyphSource::Box;
    return true;
  }
  int x = 0;
  int y = 0;
  // A glyph without pixels, such as a wide space, needs no room and keeps only its advance.
  if (bitmap->w > 0 && bitmap->h > 0 && !place(bitmap->w, bitmap->h, x, y)) return false;
  for (int j = 0; j < bitmap->h; ++j) {
    std::copy_n(bitmap->argb.data() + static_cast<std::size_t>(j) * bitmap->w, bitmap->w,
                rows_pixels_.data() + static_cast<std::size_t>(y + j) * width_ + x);
  }
  // Widens the range of rows to upload, counted from the top of the whole texture, until
  // `take_written_rows` collects it.
  if (bitmap->h > 0) {
    const int first = baked_height_ + y;
    const int end = first + bitmap->h;
    written_first_ = written_first_ < 0 ? first : std::min(written_first_, first);
    written_end_ = std::max(written_end_, end);
  }
  // Read after `place`, which may have grown the texture; an earlier height would give wrong
  // coordinates.
  const float th = static_cast<float>(height());
  const float tw = static_cast<float>(width_);
  const float x0 = static_cast<float>(bitmap->left);
  // From the baseline up to the glyph's top, measured down from the line's top: an ascent of 14.6
  // and a `top` of 12 give 15 - 12 = 3.
  const float y0 = std::round(font->Ascent) - static_cast<float>(bitmap->top);
  const float v0 = static_cast<float>(baked_height_ + y) / th;
  font->AddGlyph(nullptr, wc, x0, y0, x0 + static_cast<float>(bitmap->w), y0 + static_cast<float>(bitmap->h),
                 static_cast<float>(x) / tw, v0, static_cast<float>(x + bitmap->w) / tw,
                 v0 + static_cast<float>(bitmap->h) / th, std::round(bitmap->advance));
  // The toolkit then leaves out the text colour and applies only its alpha, so emoji keep their
  // own colours.
  font->Glyphs.back().Colored = bitmap->colored ? 1 : 0;
  sources_[key] = source;
  return true;
}

// Measures the font's em, draws its missing-glyph sign as the box and makes that the fallback.
// When the font's file can't be opened, the font is not registered and `ensure` leaves it alone.
void GlyphCache::adopt(ImFont* font, float size, bool bold) {
  FontState state{size, bold, size};
  Face* own = face_for(bold ? bold_file_ : regular_file_, 0);
  if (own == nullptr) return;
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  req.height = static_cast<FT_Long>(size) * 64;
  // The em differs from `size`, which spans ascender to descender; bitmap strikes are scaled by
  // it.
  if (FT_Request_Size(own->face, &req) == 0) state.em = static_cast<float>(own->face->size->metrics.y_ppem);
  fonts_[font] = state;
  // The font's own sign for a missing glyph (DejaVu's box), in place of the toolkit's "?".
  if (auto box = own->render_index(0, size, state.em)) {
    int x = 0;
    int y = 0;
    if (place(box->w, box->h, x, y)) {
      for (int j = 0; j < box->h; ++j) {
        std::copy_n(box->argb.data() + static_cast<std::size_t>(j) * box->w, box->w,
                    rows_pixels_.data() + static_cast<std::size_t>(y + j) * width_ + x);
      }
      const float th = static_cast<float>(height());
      const float tw = static_cast<float>(width_);
      const float x0 = static_cast<float>(box->left);
      const float y0 = std::round(font->Ascent) - static_cast<float>(box->top);
      const float v0 = static_cast<float>(baked_height_ + y) / th;
      font->AddGlyph(nullptr, static_cast<ImWchar>(kBox), x0, y0, x0 + static_cast<float>(box->w),
                     y0 + static_cast<float>(box->h), static_cast<float>(x) / tw, v0,
                     static_cast<float>(x + box->w) / tw, v0 + static_cast<float>(box->h) / th,
                     std::round(box->advance));
      written_first_ = written_first_ < 0 ? baked_height_ + y : std::min(written_first_, baked_height_ + y);
      written_end_ = std::max(written_end_, baked_height_ + y + box->h);
    }
  }
  font->FallbackChar = static_cast<ImWchar>(kBox);
  // Resolves the fallback to the box and makes it findable by `add`, so it must come after the box
  // is added.
  font->BuildLookupTable();
}

// Adds what the lookup table lacks and rebuilds the table once at the end, not per glyph. Glyphs
// without room only set `deferred_`.
bool GlyphCache::ensure(ImFont* font, std::string_view text) {
  const auto it = fonts_.find(font);
  if (it == fonts_.end()) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  bool added = false;
  while (p < end) {
    // ASCII is skipped without a lookup, and so is the box's own character, which `drawable`
    // writes as a single byte.
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    unsigned int c = 0;
    p += ImTextCharFromUtf8(&c, p, end);
    if (static_cast<int>(c) < font->IndexLookup.Size && font->IndexLookup[static_cast<int>(c)] != (ImWchar)-1)
      continue;
    // The lookup table is rebuilt only after the loop, so it doesn't show a character that occurs
    // twice; without this it would be added twice.
    if (sources_.contains({font, codepoint_of(c)})) continue;  // added earlier in this text
    if (add(font, it->second, c)) {
      added = true;
    } else {
      deferred_ = true;
    }
  }
  if (added) font->BuildLookupTable();
  return added;
}

// Rewrites the text only when a lead byte calls for it. The view returned points into `text` or
// `scratch`, so it lasts no longer than they do, and the next call with the same `scratch`
// overwrites it.
std::string_view GlyphCache::drawable(std::string_view text, std::string& scratch) {
  // Private-use and characters beyond U+FFFF start with these bytes; anything else goes through as is.
  const bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b == 0xEE || b == 0xEF || (b >= 0xF0 && b <= 0xF4);
  });
  if (plain) return text;
  scratch.clear();
  scratch.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    // Continuation bytes lie below 0xEE too, so shorter sequences pass through whole, byte by
    // byte.
    if (b < 0xEE) {
      scratch.push_back(*p++);
      continue;
    }
    unsigned int decoded = 0;
    const int n = ImTextCharFromUtf8(&decoded, p, end);
    // The toolkit turns what lies beyond its 16 bits into U+FFFD: decode the character again in full.
    char32_t c = decoded;
    if (b >= 0xF0 && n == 4) {
      // F0 9F 98 80 gives 0 + 0x1F000 + 0x600 + 0 = U+1F600. A length of 4 means the three bytes
      // after the first are there to read.
      c = (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
          (static_cast<char32_t>(p[2] & 0x3F) << 6) | static_cast<char32_t>(p[3] & 0x3F);
    }
    // A slot's value in the text itself would otherwise show whatever character holds that slot.
    if (c >= kFirstSlot && c <= kLastSlot) {
      scratch.push_back(static_cast<char>(kBox));
    } else if (c > 0xFFFF && c <= 0x10FFFF) {
      // Dropped here so that they don't use up slots; those up to U+FFFF stay in the text and get
      // an empty glyph in `add`.
      if (invisible(c)) {
        p += n;
        continue;
      }
      const unsigned int slot = slots_.slot_for(c).value_or(kBox);
      char buf[5];
      scratch += ImTextCharToUtf8(buf, slot);
    } else {
      scratch.append(p, static_cast<std::size_t>(n));
    }
    p += n;
  }
  return scratch;
}

// Builds the whole texture afresh, the baked part in white with its coverage, then the added rows.
std::vector<std::uint32_t> GlyphCache::texture_pixels() const {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * height());
  for (std::size_t i = 0; i < baked_alpha_.size(); ++i)
    out[i] = baked_alpha_[i] == 0 ? 0 : (std::uint32_t{baked_alpha_[i]} << 24) | 0xFFFFFFu;
  std::copy(rows_pixels_.begin(), rows_pixels_.end(),
            out.begin() + static_cast<std::ptrdiff_t>(baked_alpha_.size()));
  return out;
}

// Hands out the range and clears it, so the caller must upload it. `pixels` points into the
// cache's own storage, which the next growth may move.
GlyphCache::Rows GlyphCache::take_written_rows() {
  Rows r;
  if (written_first_ >= 0 && written_end_ > written_first_) {
    r.first = written_first_;
    r.end = written_end_;
    r.pixels = rows_pixels_.data() + static_cast<std::size_t>(written_first_ - baked_height_) * width_;
  }
  written_first_ = -1;
  written_end_ = -1;
  return r;
}

// From here on `place` refuses to grow the texture, and waiting glyphs of the frame before are
// forgotten: `ensure` meets them again in their text.
void GlyphCache::begin_frame() {
  in_frame_ = true;
  deferred_ = false;
}

// Growing makes room but draws nothing; the glyphs are rasterised when `ensure` next sees them.
// `deferred_` stays set so that `wants_frame` asks for that frame.
void GlyphCache::end_frame() {
  in_frame_ = false;
  if (deferred_) grow(kFirstRows);
}

// Looks in the record of added glyphs first; a glyph the font has without such a record was baked.
// A character that needs a slot and has none was not drawn: Absent.
GlyphSource GlyphCache::source_of(const ImFont* font, char32_t c) const {
  if (auto it = sources_.find({font, c}); it != sources_.end()) return it->second;
  unsigned int shown = c;
  if (needs_slot(c)) {
    const auto slot = slots_.find(c);
    if (!slot) return GlyphSource::Absent;
    shown = *slot;
  }
  return font->FindGlyphNoFallback(static_cast<ImWchar>(shown)) != nullptr ? GlyphSource::Baked
                                                                           : GlyphSource::Absent;
}

// Sums alpha over the glyph's rectangle, so a solid block of 2 by 2 gives 4 * 255 = 1020; 0 when
// there is no glyph.
std::uint64_t GlyphCache::ink_of(const ImFont* font, char32_t c) const {
  unsigned int shown = c;
  if (needs_slot(c)) {
    const auto slot = slots_.find(c);
    if (!slot) return 0;
    shown = *slot;
  }
  const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(shown));
  if (g == nullptr) return 0;
  // Rounded, not cut off, since a coordinate rescaled by `grow` may come back just below its whole
  // texel.
  const int x0 = static_cast<int>(std::lround(g->U0 * width_));
  const int x1 = static_cast<int>(std::lround(g->U1 * width_));
  const int y0 = static_cast<int>(std::lround(g->V0 * height()));
  const int y1 = static_cast<int>(std::lround(g->V1 * height()));
  std::uint64_t ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
      ink += y < baked_height_ ? baked_alpha_[i] : rows_pixels_[i - baked_alpha_.size()] >> 24;
    }
  }
  return ink;
}

}  // namespace qov::ui
