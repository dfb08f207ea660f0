/*
 * Bakes the regular and bold font files at fixed sizes into ImGui atlases and hands their pixels,
 * as 32-bit ARGB, to a GlyphCache that supplies further characters later. `FontSet::load` fills
 * one atlas on the calling thread; `FontSet::bake` gives each group of sizes its own thread and
 * atlas, then stacks the results into one texture and rewrites the glyph coordinates to match.
 * `start_font_baking` begins that work early and keeps the future behind a lock until
 * `font_baking` takes it. Afterwards `pick` chooses a baked size and `drawable` prepares the text
 * before it is measured or drawn.
 */
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "ui/font_fallback.hpp"
#include "util/thread.hpp"

namespace qov::ui {

// Pairs are inclusive and a zero ends the list. The array is static because an atlas keeps the
// pointer and reads it only when it is built.
const unsigned short* glyph_ranges() {
  static const ImWchar ranges[] = {
      0x0020, 0x007E,  // Basic Latin
      0x00A0, 0x00FF,  // Latin-1: « » × · and the accented letters
      0x0400, 0x045F,  // Cyrillic
      0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
      0x2039, 0x203A,  // ‹ ›
      0x2190, 0x2193,  // arrows
      0x21AA, 0x21AA,  // ↪
      0x25CF, 0x25CF,  // ●
      0x2713, 0x2713,  // ✓
      0,
  };
  return ranges;
}

namespace {

// Checked up front so that the error can name the missing file. The `error_code` overload turns a
// filesystem error into "not a file" instead of an exception.
std::expected<void, std::string> check_files(const FontPaths& paths) {
  for (const std::string* p : {&paths.regular, &paths.bold}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*p, ec)) return std::unexpected("шрифт не найден: " + *p);
  }
  return {};
}

// Has to run before the atlas is built, as the builder and flags are read then. Without
// power-of-two rounding the height stays close to the rows used, which keeps the stacked texture
// small.
void prepare(ImFontAtlas& atlas) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags =
      0;  // the font's own hints: sharp at small sizes and quicker to bake than the auto-hinter
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight | ImFontAtlasFlags_NoBakedLines;
}

struct Wanted {
  float size;
  bool bold;
};

}  // namespace

std::expected<FontSet, std::string> FontSet::load(ImFontAtlas& atlas, const FontPaths& paths) {
  if (auto ok = check_files(paths); !ok) return std::unexpected(ok.error());
  prepare(atlas);
  FontSet set;
  auto add = [&](const std::string& file, float size, bool bold) -> bool {
    ImFontConfig cfg;
    // Advances are snapped to whole pixels, so horizontal oversampling for subpixel positions
    // would only cost texture space.
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    ImFont* f = atlas.AddFontFromFileTTF(file.c_str(), size, &cfg, glyph_ranges());
    if (f == nullptr) return false;
    set.fonts_.push_back({size, bold, f});
    return true;
  };
  for (float s : regular_font_sizes()) {
    if (!add(paths.regular, s, false)) return std::unexpected("не удалось загрузить шрифт " + paths.regular);
  }
  for (float s : bold_font_sizes()) {
    if (!add(paths.bold, s, true)) return std::unexpected("не удалось загрузить шрифт " + paths.bold);
  }
  if (!atlas.Build()) return std::unexpected(std::string("не удалось построить атлас шрифтов"));
  unsigned char* rgba = nullptr;
  int w = 0;
  int h = 0;
  atlas.GetTexDataAsRGBA32(&rgba, &w, &h);
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const unsigned char* px = rgba + i * 4;
    // Reorders RGBA bytes into 0xAARRGGBB: FF FF FF 80 becomes 0x80FFFFFF. The widening comes
    // before the shift, because an alpha of 0x80 or more shifted by 24 would not fit a signed int.
    argb[i] =
        (std::uint32_t{px[3]} << 24) | (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
  }
  set.adopt_all(
      std::make_shared<GlyphCache>(paths.regular, paths.bold, std::vector<ImFontAtlas*>{&atlas}, w, h, argb));
  return set;
}

// Registers the entries present at this moment, so `fonts_` must be complete before the call.
void FontSet::adopt_all(std::shared_ptr<GlyphCache> glyphs) {
  glyphs_ = std::move(glyphs);
  for (const Entry& e : fonts_) glyphs_->adopt(e.font, e.size, e.bold);
}

// Defined here because destroying the atlases needs the full ImFontAtlas type, which the header
// only declares.
BakedFonts::BakedFonts() = default;
BakedFonts::BakedFonts(BakedFonts&&) noexcept = default;
BakedFonts& BakedFonts::operator=(BakedFonts&&) noexcept = default;
BakedFonts::~BakedFonts() = default;

// Call it once the baking is over: with the inputs dropped, the atlases cannot be built again.
void BakedFonts::use_texture(void* texture_id) {
  for (auto& a : atlases) {
    a->SetTexID(texture_id);
    a->ClearTexData();
    // The copies of the font files (about 0.7 MB per size): the added glyphs are read from the files.
    a->ClearInputData();
  }
}

// The groups together hold the same twelve fonts as `load`: nine regular sizes and three bold. A
// size added to the header's lists must be added here too.
std::expected<BakedFonts, std::string> FontSet::bake(const FontPaths& paths) {
  if (auto ok = check_files(paths); !ok) return std::unexpected(ok.error());
  // Groups of about equal rasterising work (glyph count × size²), one thread each.
  const std::vector<std::vector<Wanted>> groups = {
      {{26, false}},
      {{20, false}, {20, true}},
      {{16, false}, {15, false}},
      {{14, false}, {13, false}},
      {{12, false}, {11, false}, {10, false}},
      {{14, true}, {16, true}},
  };
  // Each thread writes only its own Part, and the parts are read after the join, so no lock is
  // needed. `ok` stays false on every early return.
  struct Part {
    std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
    std::vector<Entry> fonts;
    bool ok = false;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
  };
  std::vector<Part> parts(groups.size());
  std::vector<std::thread> threads;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // `g` is captured by value because the loop goes on changing it; the references hold because
    // the threads are joined before those locals go away.
    threads.emplace_back([&, g] {
      Part& p = parts[g];
      prepare(*p.atlas);
      // Only the first atlas, the one meant for the ImGui context, carries the mouse cursor
      // shapes.
      if (g > 0) p.atlas->Flags |= ImFontAtlasFlags_NoMouseCursors;
      for (const Wanted& w : groups[g]) {
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        const std::string& file = w.bold ? paths.bold : paths.regular;
        ImFont* f = p.atlas->AddFontFromFileTTF(file.c_str(), w.size, &cfg, glyph_ranges());
        if (f == nullptr) return;
        p.fonts.push_back({w.size, w.bold, f});
      }
      if (!p.atlas->Build()) return;
      p.atlas->GetTexDataAsRGBA32(&p.pixels, &p.w, &p.h);
      p.ok = true;
    });
  }
  for (std::thread& t : threads) t.join();
  BakedFonts out;
  int width = 0;
  int height = 0;
  for (const Part& p : parts) {
    if (!p.ok) return std::unexpected(std::string("не удалось построить атлас шрифтов"));
    // The stack is as wide as the widest part and as tall as all together: 512×300 and 1024×200
    // give 1024×500, with the second part starting at row 300. The space beside a narrower part
    // stays transparent.
    width = std::max(width, p.w);
    height += p.h;
  }
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  int offset = 0;
  const float tw = static_cast<float>(width);
  const float th = static_cast<float>(height);
  for (Part& p : parts) {
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        const unsigned char* px = p.pixels + (static_cast<std::size_t>(y) * p.w + x) * 4;
        argb[static_cast<std::size_t>(offset + y) * width + x] =
            (std::uint32_t{px[3]} << 24) | (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
      }
    }
    // Texture coordinates from this atlas's own texture to its place in the stacked one.
    const float sx = static_cast<float>(p.w) / tw;
    // In that example, v = 0.5 in the second part becomes 0.5 × 200/500 + 300/500 = 0.8, and u =
    // 0.5 in the first becomes 0.5 × 512/1024 = 0.25.
    const float sy = static_cast<float>(p.h) / th;
    const float oy = static_cast<float>(offset) / th;
    auto remap = [&](float& u, float& v) {
      u *= sx;
      v = v * sy + oy;
    };
    for (ImFont* f : p.atlas->Fonts) {
      for (ImFontGlyph& g : f->Glyphs) {
        remap(g.U0, g.V0);
        remap(g.U1, g.V1);
      }
    }
    // ImGui fills solid shapes from this white pixel, so it has to move along with the glyphs.
    remap(p.atlas->TexUvWhitePixel.x, p.atlas->TexUvWhitePixel.y);
    p.atlas->TexUvScale = ImVec2(1.0f / tw, 1.0f / th);
    offset += p.h;
    // The entries' ImFont pointers survive the move below, since moving a unique_ptr does not move
    // the atlas it owns.
    for (const Entry& e : p.fonts) out.set.fonts_.push_back(e);
    out.atlases.push_back(std::move(p.atlas));
  }
  std::vector<ImFontAtlas*> atlases;
  for (auto& a : out.atlases) atlases.push_back(a.get());
  out.set.adopt_all(
      std::make_shared<GlyphCache>(paths.regular, paths.bold, std::move(atlases), width, height, argb));
  return out;
}

namespace {

// `mu` guards both other fields. `paths` is set once; `baking` is valid only until someone takes
// it.
struct Started {
  std::mutex mu;
  std::optional<FontPaths> paths;
  std::future<std::expected<BakedFonts, std::string>> baking;
};

Started& started() {
  static Started s;
  return s;
}

// Copies `paths` into the task, which may outlive the caller's reference.
std::future<std::expected<BakedFonts, std::string>> bake_async(const FontPaths& paths) {
  return std::async(std::launch::async, [paths] { return FontSet::bake(paths); });
}

}  // namespace

// The first call decides: later ones return at once, even with other paths.
void start_font_baking(const FontPaths& paths) {
  Started& s = started();
  std::lock_guard lock(s.mu);
  if (s.paths) return;
  s.paths = paths;
  s.baking = bake_async(paths);
  // The system's fallback list takes fontconfig tens of milliseconds to read; read here, it is ready
  // (or being read, and waited for) when the first text with a character of no baked font is drawn.
  try {
    std::thread([] {
      set_current_thread_name("qov-fontconfig");
      (void)fallback_font_for(U'\U0001F600', true);
    }).detach();
  } catch (const std::system_error&) {
    // Read on first use instead.
  }
}

// Taking the future leaves the stored one invalid, so a second call with the same paths bakes
// afresh.
std::future<std::expected<BakedFonts, std::string>> font_baking(const FontPaths& paths) {
  Started& s = started();
  std::lock_guard lock(s.mu);
  if (s.paths == paths && s.baking.valid()) return std::move(s.baking);
  return bake_async(paths);
}

// The comparison is strict, so on a tie the earlier entry wins: for regular 18, between 16 and 20,
// a set from `load` gives 16 and one from `bake` gives 20, following their order. With no bold
// font it falls back to regular, and null means there are no fonts for either.
ImFont* FontSet::pick(float size, bool bold) const {
  const Entry* best = nullptr;
  for (const Entry& e : fonts_) {
    if (e.bold != bold) continue;
    if (best == nullptr || std::fabs(e.size - size) < std::fabs(best->size - size)) best = &e;
  }
  if (best == nullptr) return bold ? pick(size, false) : nullptr;
  return best->font;
}

float FontSet::width(std::string_view text, float size, bool bold) const {
  if (text.empty()) return 0;
  ImFont* f = pick(size, bold);
  // Has to live until the measuring is done, as `shown` may point into it.
  std::string scratch;
  const std::string_view shown = drawable(f, text, scratch);
  return f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

// Glyphs are requested for the text after replacement, because that is what will be drawn. The
// result may view `text` or `scratch`, so both must outlive it.
std::string_view FontSet::drawable(ImFont* font, std::string_view text, std::string& scratch) const {
  if (!glyphs_) return text;
  const std::string_view shown = glyphs_->drawable(text, scratch);
  glyphs_->ensure(font, shown);
  return shown;
}

}  // namespace qov::ui
