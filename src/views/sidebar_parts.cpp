/*
 * Picks the sentence shown when the chat list has no row, telling an empty source apart from a
 * filter that matched nothing.
 */
#include "views/sidebar_parts.hpp"

#include <algorithm>

namespace qov::views {

std::string_view sidebar_empty_text(const SidebarFacts& f) {
  if (f.mode == SidebarMode::Personal) {
    // With a null folder every source chat counts, so only an empty source gives the second text.
    const bool any = std::any_of(f.source.begin(), f.source.end(), [&](const Chat& c) {
      return f.folder == nullptr || f.folder->contains(c.dialog_id);
    });
    return any ? "Ничего не найдено" : "В локальной папке нет текущих чатов";
  }
  if (f.mode == SidebarMode::Server && f.folder_loading) return "Загрузка...";
  if (f.mode == SidebarMode::Server && f.folder_error) return "Не удалось загрузить папку";
  if (!f.source.empty()) return "Ничего не найдено";
  if (f.mode == SidebarMode::All) return "Чатов пока нет";
  return "В папке пока пусто";
}

}  // namespace qov::views
