/*
 * Builds one chat row, generic over the message type the interface emits. What to show comes from
 * helpers such as author_line, reply_quote, message_body and delivery_status, while the
 * interactive pieces arrive ready made in the parts argument and are moved into the bubble. The
 * push order is the visual order: author, forward and quote, then body, attachments, reactions and
 * menu, then the time row and the actions. A filler beside the bubble finally sets its side.
 */
#pragma once
// The element tree of `message_row` (message_row.hpp).
#include <utility>

#include "util/text_time.hpp"
#include "views/message_row.hpp"

namespace qov::views {

template <class M>
ui::Element<M> message_row(const MessageRowContext& ctx, const ChatMessage& m, MessageRowParts<M> parts) {
  using U = ui::Ui<M>;
  const bool own = is_own_message(ctx, m);
  const bool highlighted = ctx.jump_message_id && *ctx.jump_message_id == m.id;
  // Deletion wins over ownership: a deleted own message gets the muted color, not white.
  const ui::Color body_color = m.deleted ? palette::muted_text : (own ? palette::white : palette::text);
  const ui::Color meta = own && !m.deleted ? ui::Color::white().with_alpha(0.85f) : palette::muted_text;

  auto column = U::column().spacing(3);
  if (auto author = author_line(ctx, m))
    column.push(U::text(std::move(*author)).size(11).color(palette::accent));
  if (auto fwd = forward_line(m)) column.push(U::text(std::move(*fwd)).size(11).color(meta));
  if (auto quote = reply_quote(ctx, m)) {
    auto q = U::column(U::text(std::move(quote->header)).size(10).color(palette::accent)).spacing(1);
    if (!quote->text.empty()) q.push(U::text(std::move(quote->text)).size(11).color(palette::muted_text));
    column.push(U::container(std::move(q)).padding(ui::Padding(4, 7)).style(quote_box_style));
  }
  // The full form is requested exactly when show_full is empty. The dereference below depends on
  // this: a body may report a cut only while show_full holds a value.
  if (auto body = message_body(m, !parts.show_full)) {
    column.push(U::text(std::move(body->text)).size(14).color(body_color));
    if (body->cut) {
      column.push(U::button(U::text("Показать полностью").size(12))
                      .padding(ui::Padding(3, 8))
                      .button_style(secondary_button_style)
                      .on_press(std::move(*parts.show_full)));
    }
  }
  for (auto& a : parts.attachments) column.push(std::move(a));
  column.push(std::move(parts.reactions));
  column.push(std::move(parts.menu));

  auto meta_row = U::row(U::text(format_message_time(m.date)).size(11).color(meta)).spacing(6).center_y();
  if (m.edited && !m.deleted) meta_row.push(U::text("изменено").size(11).color(meta));
  if (auto status = delivery_status(ctx, m)) {
    meta_row.push(U::text(std::string(*status))
                      .size(10)
                      .color(*status == "прочитано"   ? palette::white
                             : is_failed_send(ctx, m) ? palette::error_text
                                                      : meta));
  }
  column.push(std::move(meta_row));
  column.push(std::move(parts.actions));

  auto bubble = U::container(std::move(column))
                    .padding(ui::Padding(6, 11))
                    .max_width(620)
                    .style(message_bubble_style(ui::dark_theme(), m.deleted, own, highlighted));
  // Only the highlighted jump target gets the widget id, so the id leads to that one row.
  if (highlighted && !ctx.jump_widget_id.empty()) bubble.id(std::string(ctx.jump_widget_id));
  // The filler takes the spare width, so placing it first pushes own bubbles to the right edge.
  auto filler = U::space(ui::Fill, ui::Shrink);
  return own ? U::row(std::move(filler), std::move(bubble)).width(ui::Fill)
             : U::row(std::move(bubble), std::move(filler)).width(ui::Fill);
}

}  // namespace qov::views
