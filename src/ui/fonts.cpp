#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <filesystem>

namespace qov::ui {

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

std::expected<FontSet, std::string> FontSet::load(ImFontAtlas& atlas, const FontPaths& paths) {
  for (const std::string* p : {&paths.regular, &paths.bold}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*p, ec)) return std::unexpected("шрифт не найден: " + *p);
  }
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  FontSet set;
  auto add = [&](const std::string& file, float size, bool bold) -> bool {
    ImFontConfig cfg;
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
  return set;
}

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
  return f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace qov::ui
