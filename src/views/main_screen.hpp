#pragma once
// The main screen: the sidebar at a fixed width of 340 beside the chat pane, which takes the rest.
#include "ui/element.hpp"
#include "views/theme.hpp"

namespace qov::views {

inline constexpr float kSidebarWidth = 340;
// The smallest window at which every screen lays out: the sidebar beside a pane wide enough for a
// 300-wide attachment in its bubble and the composer's buttons, and the header's actions in two lines.
inline constexpr int kMinWindowWidth = 800;
inline constexpr int kMinWindowHeight = 560;

template <class M>
ui::Element<M> main_screen(ui::Element<M> sidebar, ui::Element<M> pane) {
  using U = ui::Ui<M>;
  return U::row(U::container(std::move(sidebar))
                    .width(kSidebarWidth)
                    .height(ui::Fill)
                    .style(panel_style)
                    .id("sidebar"),
                U::container(std::move(pane))
                    .width(ui::Fill)
                    .height(ui::Fill)
                    .style(chat_pane_style)
                    .id("chat-pane"))
      .width(ui::Fill)
      .height(ui::Fill);
}

}  // namespace qov::views
