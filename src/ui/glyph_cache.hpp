#pragma once
// Glyphs beyond the baked ranges, rasterised with FreeType when a text first needs them: from the
// font's own file (DejaVu Sans), else from the first installed font that has the character (colour
// emoji fonts first for characters shown as emoji). They go into rows of the font texture below the
// baked ones; the window uploads what changed before it draws. A character no font has gets the box.
//
// The toolkit keeps characters in 16 bits, so characters beyond U+FFFF (emoji) reach it through
// private-use slots (editor_slots.hpp) that `drawable` puts in their place; private-use characters of a
// text itself are boxes, drawn so in an editor's copy as well.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/editor_slots.hpp"

struct ImFont;
struct ImFontAtlas;

namespace qov::ui {

// Where a font's glyph for a character came from.
enum class GlyphSource : std::uint8_t { Baked, Own, Fallback, Box, Invisible, Absent };

class GlyphCache {
 public:
  // `baked` is the texture the atlases were built into (ARGB8888, white with coverage in alpha).
  GlyphCache(std::string regular_file, std::string bold_file, std::vector<ImFontAtlas*> atlases, int width,
             int baked_height, const std::vector<std::uint32_t>& baked);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Makes the box the glyph of every character `font` cannot draw. Once per font, before it draws.
  void adopt(ImFont* font, float size, bool bold);
  // Adds to `font` the glyphs of `text` (as `drawable` gave it) that it lacks. Within a frame the texture
  // keeps its size: a glyph without room then waits for the next frame (`wants_frame`). True when it
  // added one.
  bool ensure(ImFont* font, std::string_view text);
  // `text` as the fonts draw it; `text` itself when nothing changes, else a view of `scratch`.
  std::string_view drawable(std::string_view text, std::string& scratch);
  // The slots of the window's editors and drawn texts.
  CharSlots& slots() { return slots_; }

  // Around each frame's drawing. A glyph that waited for room gets it at the end, for the next frame.
  void begin_frame();
  void end_frame();
  bool wants_frame() const { return deferred_; }

  int width() const { return width_; }
  int height() const { return baked_height_ + rows_; }
  // The whole texture, for a new one after the height changed.
  std::vector<std::uint32_t> texture_pixels() const;
  // Rows written since the last call, [first, end) of the whole texture; first == end when none.
  struct Rows {
    int first = 0;
    int end = 0;
    const std::uint32_t* pixels = nullptr;  // row `first`
  };
  Rows take_written_rows();

  // For tests and the benchmark: where `font`'s glyph of `c` (a character of the text, not a slot) came
  // from, and its pixels' total coverage.
  GlyphSource source_of(const ImFont* font, char32_t c) const;
  std::uint64_t ink_of(const ImFont* font, char32_t c) const;

 private:
  struct Face;
  struct Placed;
  struct FontState {
    float size = 0;
    bool bold = false;
    float em = 0;  // the em of the font's own face at `size`, in pixels
  };
  Face* face_for(const std::string& path, int index);
  bool add(ImFont* font, const FontState& state, unsigned int c);
  bool place(int w, int h, int& x, int& y);
  void grow(int at_least);
  char32_t codepoint_of(unsigned int c) const;

  std::string regular_file_;
  std::string bold_file_;
  std::vector<ImFontAtlas*> atlases_;
  int width_ = 0;
  int baked_height_ = 0;
  std::vector<std::uint8_t> baked_alpha_;
  std::vector<std::uint32_t> rows_pixels_;  // the rows below the baked ones
  int rows_ = 0;
  int shelf_y_ = 0;
  int shelf_h_ = 0;
  int shelf_x_ = 0;
  int written_first_ = -1;
  int written_end_ = -1;
  bool in_frame_ = false;
  bool deferred_ = false;

  struct Library;
  std::unique_ptr<Library> ft_;
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
  std::unordered_map<const ImFont*, FontState> fonts_;
  std::map<std::pair<const ImFont*, char32_t>, GlyphSource> sources_;
  CharSlots slots_;
};

}  // namespace qov::ui
