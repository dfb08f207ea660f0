#pragma once
// One chat of the sidebar list, and the round chat avatar the list and the chat pane header share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/records.hpp"
#include "ui/element.hpp"
#include "util/text_time.hpp"
#include "views/chat_texts.hpp"
#include "views/theme.hpp"

namespace qov::views {

// Placeholder circle colour of a chat whose colour is not a hex colour.
inline constexpr ui::Color kAvatarFallback = ui::Color::rgb(0x94A3B8);

inline ui::Color chat_avatar_color(const Chat& chat) {
  if (auto c = parse_hex_color(chat.color)) return ui::Color::rgb((c->r << 16) | (c->g << 8) | c->b);
  return kAvatarFallback;
}

// The loaded picture when there is one, else the initials on the chat's colour; size × size.
template <class M>
ui::Element<M> chat_avatar(const Chat& chat, const ui::ImageHandle& image, float size) {
  using U = ui::Ui<M>;
  if (image) return U::image(image, size, size).radius(ui::Radius(size * 0.5f));
  return U::container(U::text(name_initials(chat.title)).size(size * 0.38f).color(palette::white))
      .width(size)
      .height(size)
      .center()
      .style(avatar_circle_style(ui::dark_theme(), chat_avatar_color(chat), size));
}

template <class M>
ui::Element<M> unread_badge(const Chat& chat) {
  using U = ui::Ui<M>;
  if (chat.unread > 0) {
    return U::container(U::text(unread_badge_text(chat.unread)).size(11).color(palette::white))
        .padding(ui::Padding(1, 6))
        .style(unread_badge_style);
  }
  if (chat.unread_marked) {
    return U::container(U::text("•").size(14).color(palette::white))
        .padding(ui::Padding(0, 6))
        .style(unread_badge_style);
  }
  return U::space(ui::Fixed(0), ui::Shrink);
}

// A button over the list's width that emits `open`. A dialog with unsent text (`draft`) shows it in
// place of the last message.
template <class M>
ui::Element<M> chat_row(const Chat& chat, bool selected, std::int64_t now_ms, const ui::ImageHandle& avatar,
                        M open, std::optional<std::string_view> draft = std::nullopt) {
  using U = ui::Ui<M>;
  const bool unread = chat.unread > 0;
  auto title_row =
      U::row(
          U::container(
              U::text(chat_row_title(chat)).size(14).color(palette::text).bold(unread || chat.unread_marked))
              .width(ui::Fill)
              .clip(true),
          U::text(format_chat_time_label(chat.date_last_activity, now_ms))
              .size(11)
              .color(palette::muted_text))
          .center_y();
  const ui::Color preview_color = draft ? palette::error_text : unread ? palette::text : palette::muted_text;
  // The preview ends before the badge, cut with "…" where the row is too narrow for it.
  auto preview_row =
      U::row(U::container(U::text(truncate_with_ellipsis(
                                      draft ? chat_draft_line(*draft) : chat_preview_line(chat), 46))
                              .size(13)
                              .wrap(ui::Wrap::Ellipsis)
                              .color(preview_color))
                 .width(ui::Fill)
                 .clip(true),
             unread_badge<M>(chat))
          .spacing(6)
          .center_y();
  auto body = U::row(chat_avatar<M>(chat, avatar, 44),
                     U::column(std::move(title_row), std::move(preview_row)).spacing(2).width(ui::Fill))
                  .spacing(10)
                  .center_y();
  return U::button(std::move(body))
      .padding(ui::Padding(9, 10))
      .width(ui::Fill)
      .button_style(list_row_button(selected))
      .on_press(std::move(open));
}

}  // namespace qov::views
