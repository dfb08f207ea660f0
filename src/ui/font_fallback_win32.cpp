// No fallback fonts on Windows yet: a character the packaged font lacks is drawn as the box.
#include "ui/font_fallback.hpp"

namespace qov::ui {

std::optional<FontFile> fallback_font_for(char32_t, bool) {
  return std::nullopt;
}

}  // namespace qov::ui
