// The mention picker above the composer: the suggestions as chips with the highlighted one marked.
#include "util/text_time.hpp"
#include "views/one_line.hpp"
#include "views/panel_views.hpp"
#include "views/theme.hpp"

namespace qov::views {

// Returns none without suggestions, so the picker takes no room above the composer. Arrow keys,
// Enter and Esc are only described here; the view itself emits messages for clicks.
std::optional<View> mention_popup_view(const App& app) {
  using U = ui::Ui<UiMessage>;
  const MentionState& m = app.mentions;
  if (m.suggestions.empty()) return std::nullopt;
  std::optional<std::int64_t> highlighted;
  // `selected` is an index that may lie beyond the list; then no chip is marked instead of reading
  // past the end. With 3 suggestions, 2 marks the last and 3 marks none.
  if (m.selected < m.suggestions.size()) highlighted = m.suggestions[m.selected].user_id;
  auto column = U::column(U::row(U::text("↑ ↓ Выбор участника · Enter Вставить · Esc Закрыть")
                                     .size(11)
                                     .color(palette::muted_text),
                                 small_button("Отмена", UiMessage(msg::MentionClose{})))
                              .spacing(6)
                              .center_y())
                    .spacing(3);
  for (const MentionSuggestion& s : m.suggestions) {
    const bool on = highlighted && *highlighted == s.user_id;
    std::string name = one_line(s.name, 32);
    // Only the chosen branch of the conditional runs, so the name is moved only when no marker is
    // put before it.
    column.push(U::button(U::text(on ? "› " + name : std::move(name)).size(12))
                    .padding(ui::Padding(3, 8))
                    .button_style(chip_button(on))
                    .on_press(msg::MentionPick{s.user_id}));
  }
  return U::container(std::move(column))
      .width(ui::Fill)
      .padding(6)
      .style(subtle_box_style)
      .id("mention-popup");
}

}  // namespace qov::views
