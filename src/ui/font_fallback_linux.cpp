// Fallback fonts through fontconfig: one sorted list for "sans-serif" with each font's character set.
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <vector>

#include "ui/font_fallback.hpp"

namespace qov::ui {

namespace {

struct Candidate {
  FontFile file;
  FcCharSet* chars = nullptr;  // owned by `fonts`
};

struct Fallbacks {
  FcConfig* config = nullptr;  // held: the sorted fonts point into it
  FcFontSet* fonts = nullptr;
  std::vector<Candidate> list;

  Fallbacks() {
    config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (fonts == nullptr) return;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      FcChar8* file = nullptr;
      FcCharSet* chars = nullptr;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch)
        continue;
      int index = 0;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      FcBool color = FcFalse;
      FcPatternGetBool(font, FC_COLOR, 0, &color);
      list.push_back({FontFile{reinterpret_cast<const char*>(file), index, color == FcTrue}, chars});
    }
  }
  // Kept for the whole run: the list is asked again whenever a text brings a new character.
};

const Fallbacks& fallbacks() {
  static const Fallbacks* f = new Fallbacks();
  return *f;
}

}  // namespace

std::optional<FontFile> fallback_font_for(char32_t c, bool color_first) {
  const Fallbacks& f = fallbacks();
  if (color_first) {
    for (const Candidate& k : f.list) {
      if (k.file.color && FcCharSetHasChar(k.chars, c)) return k.file;
    }
  }
  for (const Candidate& k : f.list) {
    if (FcCharSetHasChar(k.chars, c)) return k.file;
  }
  return std::nullopt;
}

}  // namespace qov::ui
