/*
 * Builds a chat screen from fixed sample data and applies the messages it sends. sample_view makes
 * the whole element tree anew from a SampleState, with the sidebar on the left and the chat pane
 * on the right. Widgets do not change the state themselves: they emit SampleMsg values,
 * sample_update applies these, and the next view shows the result. The id of the scrolled message
 * list ties the two sides together, since the update names it when it asks for a scroll.
 * wrapped_rows_view is a separate screen that needs no state, only a number of rows.
 */
#include "ui/sample_screen.hpp"

#include "views/theme.hpp"

namespace qov::test {
namespace {

using U = ui::Ui<SampleMsg>;
using El = ui::Element<SampleMsg>;
using ui::Fill;
using ui::Fixed;
using ui::Padding;
namespace p = views::palette;

// The index matters only to OpenChat. Leaving it out there means chat 0, which is what the chips
// and the small buttons of this screen send.
SampleMsg msg(SampleMsg::Kind k, int index = 0) {
  SampleMsg m;
  m.kind = k;
  m.index = index;
  return m;
}

// The letters scale with the circle: at size 44 the text is 16.72, at 40 it is 15.2. The style
// gets the size as well, since the rounding depends on it.
El avatar(const std::string& initials, ui::Color color, float size) {
  return U::container(U::text(initials).size(size * 0.38f).color(p::white))
      .width(size)
      .height(size)
      .center()
      .style(views::avatar_circle_style(ui::dark_theme(), color, size));
}

// Makes an opaque RGBA picture, four bytes a pixel, rows from the top down without padding. Red
// grows from left to right and green falls from top to bottom, so a flipped or stretched picture
// can be recognised.
ui::ImageHandle gradient(int w, int h) {
  // Widened before multiplying, so the byte count is not computed in int.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // This p hides the palette alias of the same name inside the loop.
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // Stays below 255 because x is less than w: at w = 96 the last column gets 255 * 95 / 96 =
      // 252.
      p[0] = static_cast<std::uint8_t>(255 * x / w);
      // Runs from 200 down to just above 50: at h = 96 the last row gets 200 - 148 = 52, so the
      // cast loses nothing.
      p[1] = static_cast<std::uint8_t>(200 - 150 * y / h);
      p[2] = 200;
      p[3] = 255;
    }
  }
  return ui::make_image(w, h, std::move(px));
}

// Made on the first call and kept. The view is rebuilt again and again, and a local picture would
// be generated anew each time.
const ui::ImageHandle& avatar_image() {
  static const ui::ImageHandle img = gradient(96, 96);
  return img;
}

// Twice as wide as high, while the box that shows it is 300 by 200. With its proportions kept, the
// picture fills the width at a height of 150 and leaves part of the box free.
const ui::ImageHandle& preview_image() {
  static const ui::ImageHandle img = gradient(480, 240);
  return img;
}

El chat_row(int i, const std::string& initials, const std::string& title, const std::string& preview,
            unsigned unread, bool selected) {
  // Without unread messages a space of zero width stands in for the badge, so the row has the same
  // number of children either way.
  El badge = unread > 0 ? U::container(U::text(std::to_string(unread)).size(11).color(p::white))
                              .padding(Padding(1, 6))
                              .style(views::unread_badge_style)
                        : U::space(ui::Fixed(0), ui::Shrink);
  // The title fills the free width and is clipped, so a long one cannot push the time out of the
  // row. The time gets a single last digit: row 3 shows 12:43.
  El title_row =
      U::row(U::container(U::text(title).size(14).color(p::text).bold(unread > 0)).width(Fill).clip(true),
             U::text("12:4" + std::to_string(i % 10)).size(11).color(p::muted_text))
          .align_y(ui::Align::Center);
  // The preview is kept on one line and clipped, so its length changes neither the height of the
  // row nor the place of the badge.
  El preview_row =
      U::row(U::container(U::text(preview).size(13).no_wrap().color(unread > 0 ? p::text : p::muted_text))
                 .width(Fill)
                 .clip(true),
             std::move(badge))
          .align_y(ui::Align::Center);
  // Row 3 shows a picture, the others initials, so both kinds of avatar are on screen. The radius
  // of 22 is half of 44, which makes the square a circle.
  El picture = i == 3 ? U::image(avatar_image(), 44, 44).radius(ui::Radius(22)).id("avatar-image")
                      : avatar(initials, ui::Color::rgb(0x7C5CD6), 44);
  El body = U::row(std::move(picture),
                   U::column(std::move(title_row), std::move(preview_row)).spacing(2).width(Fill))
                .spacing(10)
                .align_y(ui::Align::Center);
  // The whole row is one button, and its index travels in the message to become the selected chat.
  // The ids run from chat-row-0 on.
  return U::button(std::move(body))
      .padding(Padding(9, 10))
      .width(Fill)
      .button_style(views::list_row_button(selected))
      .on_press(msg(SampleMsg::Kind::OpenChat, i))
      .id("chat-row-" + std::to_string(i));
}

El bubble(std::string text, bool own, bool deleted, bool highlighted, std::string id) {
  // Deleted wins over own: a deleted message is muted whoever wrote it. The same holds for the
  // line with the time below.
  const ui::Color body = deleted ? p::muted_text : (own ? p::white : p::text);
  const ui::Color meta = own && !deleted ? ui::Color::white().with_alpha(0.85f) : p::muted_text;
  El column = U::column().spacing(3);
  // Own messages carry no author name, so they are one line shorter.
  if (!own) column.push(U::text("Мария Кузнецова").size(11).color(p::accent));
  column.push(U::text(std::move(text)).size(14).color(body));
  column.push(U::row(U::text("09:15").size(11).color(meta),
                     U::text(own ? "прочитано" : "изменено").size(10).color(meta))
                  .spacing(6)
                  .align_y(ui::Align::Center));
  // The style function takes deleted before own, the reverse of the order in this function. All of
  // them are bools, so a swapped pair would still compile.
  El b = U::container(std::move(column))
             .padding(Padding(6, 11))
             .max_width(620)
             .style(views::message_bubble_style(ui::dark_theme(), deleted, own, highlighted))
             .id(std::move(id));
  // Takes up the width the bubble leaves free: placed before an own bubble it pushes it to the
  // right, placed after another's it keeps that one on the left.
  El filler = U::space(Fill, ui::Shrink);
  return own ? U::row(std::move(filler), std::move(b)).width(Fill)
             : U::row(std::move(b), std::move(filler)).width(Fill);
}

El sidebar(const SampleState& s) {
  El header = U::row(U::text("Qov Zura").size(16).bold().color(p::text), U::horizontal_space(),
                     U::text("Анна Смирнова").size(12).color(p::muted_text),
                     U::button(U::text("Выйти").size(12))
                         .padding(Padding(4, 8))
                         .button_style(views::secondary_button_style))
                  .spacing(8)
                  .align_y(ui::Align::Center);
  // The field shows s.filter, so typed text stays only because the update stores it. Each message
  // carries the full new text, not the single change.
  El search = U::text_input("chat-search", "Поиск по чатам", s.filter)
                  .size(14)
                  .padding(Padding(9, 11))
                  .input_style(views::text_input_style)
                  .on_input([](std::string t) {
                    SampleMsg m;
                    m.kind = SampleMsg::Kind::Filter;
                    m.text = std::move(t);
                    return m;
                  });
  // Pressing a chip sends OpenChat without an index and so selects chat 0. Which chip looks
  // selected is fixed by the calls below and does not follow the state.
  auto chip = [](std::string label, bool selected) {
    return U::button(U::text(std::move(label)).size(11))
        .padding(Padding(4, 8))
        .button_style(views::chip_button(selected))
        .on_press(msg(SampleMsg::Kind::OpenChat));
  };
  El tabs = U::wrap_row(chip("Все 12", true), chip("Непрочитанные 3", false), chip("Работа", false),
                        chip("Проекты 999+", false))
                .spacing(4);
  auto action = [](std::string label) {
    return U::button(U::text(std::move(label)).size(12))
        .padding(Padding(4, 10))
        .button_style(views::secondary_button_style)
        .on_press(msg(SampleMsg::Kind::OpenChat));
  };
  El actions = U::row(action("Новый чат"), action("Обновить"), action("Прочитать все")).spacing(6);
  El list = U::column().spacing(2);
  // The three arrays are read with the same index, so they must keep equal lengths, matching the
  // five rounds of the loop.
  const char* titles[] = {"Проектная группа", "Алексей Петров", "Бухгалтерия", "Ольга Иванова",
                          "Отдел продаж"};
  const char* previews[] = {"Созвон перенесли на пятницу, 15:00 — не забудьте отчёт", "Файл (файл)",
                            "Счета за декабрь готовы", "Спасибо! Посмотрю вечером…", "Новый клиент «Север»"};
  const char* initials[] = {"ПГ", "АП", "Б", "ОИ", "ОП"};
  for (int i = 0; i < 5; ++i) {
    // Only row 1 has unread messages, which gives one row with a badge and bold title among plain
    // ones. The selection follows the state.
    list.push(chat_row(i, initials[i], titles[i], previews[i], i == 1 ? 7u : 0u, i == s.selected_chat));
  }
  El top = U::column(std::move(header), std::move(search), std::move(tabs), std::move(actions))
               .padding(Padding(12, 14))
               .spacing(10);
  // Only the chat list scrolls. Its container takes the height left over, so the header, search
  // and buttons stay in place.
  return U::column(std::move(top), U::container(U::scrollable(std::move(list))).padding(8).height(Fill));
}

// Stacks header, messages and composer. Only the middle part has a filling height, so the other
// two keep their own size and the messages get the rest.
El chat_pane(const SampleState& s) {
  El header =
      U::container(
          U::column(
              U::row(
                  avatar("ПГ", ui::Color::rgb(0x2E9E6A), 40),
                  U::column(U::text("Проектная группа").size(15).color(p::text),
                            U::text("чат · закреплён · читали: Мария, Олег").size(12).color(p::muted_text)),
                  U::container(U::text("нет связи, показан кэш").size(11).color(p::error_text))
                      .padding(Padding(2, 8))
                      .style(views::error_banner_style))
                  .spacing(10)
                  .align_y(ui::Align::Center),
              U::row(views::small_button("Участники", msg(SampleMsg::Kind::OpenChat)),
                     views::small_button("Закреплённые (2)", msg(SampleMsg::Kind::OpenChat)),
                     views::small_button("Поиск в чате", msg(SampleMsg::Kind::OpenChat)),
                     views::muted_button("Ответить", msg(SampleMsg::Kind::OpenChat)))
                  .spacing(6))
              .spacing(3))
          .padding(Padding(8, 14))
          .width(Fill)
          .style(views::panel_style);
  // The bubbles cover the combinations that are styled differently: another's, own, deleted with
  // highlight, and own with highlight. Near the end the text sizes 10 to 16 stand in one row,
  // aligned at the bottom for comparison.
  El messages =
      U::column(
          U::row(U::horizontal_space(),
                 U::container(U::text("Сегодня").size(11).color(p::muted_text))
                     .padding(Padding(3, 10))
                     .style(views::subtle_box_style),
                 U::horizontal_space()),
          U::text("Qov Zura").size(26).color(p::text),
          U::text("Вход в Telvara").size(20).bold().color(p::text),
          bubble("Привет! Съёмка переносится на четверг. Успеете подготовить макеты к среде? Это очень важно "
                 "для заказчика, он ждёт первые эскизы до конца недели.",
                 false, false, false, "bubble-other"),
          bubble("Да, конечно. Пришлю вечером ✓", true, false, false, "bubble-own"),
          bubble("Сообщение удалено", false, true, true, "bubble-deleted"),
          bubble(std::string("Символы: ") + kSymbolLine, true, false, true, "bubble-symbols"),
          U::row(U::container(U::image_contain(preview_image()))
                     .width(300)
                     .height(200)
                     .center()
                     .style(views::quote_box_style)
                     .id("preview"),
                 U::column(U::text("Голосовое: заметка.m4a 0:12/1:01").size(12).color(p::text),
                           U::slider(0, 61500, 12345).step(1).width(Fill).id("seek"))
                     .spacing(4)
                     .width(Fixed(260)))
              .spacing(12),
          U::text("Размеры 10 · 11 · 12 · 13 · 14 · 15 · 16").size(13).color(p::muted_text),
          U::row(U::text("десять").size(10), U::text("одиннадцать").size(11), U::text("двенадцать").size(12),
                 U::text("тринадцать").size(13), U::text("четырнадцать").size(14),
                 U::text("пятнадцать").size(15), U::text("шестнадцать").size(16))
              .spacing(8)
              .align_y(ui::Align::End))
          .spacing(6)
          .padding(Padding(12, 16));
  // The id must be the one sample_update passes to scroll_to_end, or the scroll after sending
  // finds no target.
  El list = U::container(U::scrollable(std::move(messages)).id("message-scroll")).width(Fill).height(Fill);
  // The message carries no text: the update works on the composer content held in the state.
  El send = U::button(U::text("Отправить").size(14))
                .padding(Padding(11, 16))
                .button_style(views::primary_button_style)
                .on_press(msg(SampleMsg::Kind::Send))
                .id("send");
  // The editor shows s.composer but does not change it. Each edit arrives as an action that
  // sample_update performs on the content; an action not performed there would leave the text as
  // it was.
  El editor = U::editor("composer", s.composer)
                  .placeholder("Сообщение...")
                  .height(64)
                  .padding(Padding(9, 12))
                  .size(14)
                  .editor_style(views::editor_style)
                  .on_action([](ui::EditorAction a) {
                    SampleMsg m;
                    m.kind = SampleMsg::Kind::Compose;
                    m.action = std::move(a);
                    return m;
                  })
                  .key_binding([](const ui::KeyPress& k) {
                    using B = ui::Binding<SampleMsg>;
                    // Only Shift is excluded, so Enter with Ctrl sends too, while Shift+Enter
                    // falls through to the default binding and starts a new line.
                    if (k.key == ui::Key::Enter && !k.modifiers.shift)
                      return B::custom(msg(SampleMsg::Kind::Enter));
                    // Needs to be free of modifiers, so that Shift+Down, for example, keeps its
                    // default meaning. sample_update only logs the message.
                    if (k.key == ui::Key::ArrowDown && !k.modifiers.any())
                      return B::custom(msg(SampleMsg::Kind::MentionNext));
                    return B::default_binding();
                  });
  El attach = U::button(U::text("Прикрепить").size(12))
                  .padding(Padding(6, 10))
                  .button_style(views::secondary_button_style)
                  .id("attach");
  // Has no on_press, which makes it the disabled form of the primary style, next to the active
  // send button above.
  El disabled_primary = U::button(U::text("Сохранить").size(12))
                            .padding(Padding(6, 10))
                            .button_style(views::primary_button_style)
                            .id("disabled-primary");
  El composer =
      U::container(U::column(U::row(std::move(editor), std::move(send)).spacing(8).align_y(ui::Align::End),
                             U::row(std::move(attach), std::move(disabled_primary),
                                    U::text("Enter — отправить текст, Shift+Enter — новая строка.")
                                        .size(10)
                                        .color(p::muted_text))
                                 .spacing(8)
                                 .align_y(ui::Align::Center))
                       .spacing(4))
          .padding(Padding(9, 14))
          .width(Fill)
          .style(views::panel_style);
  return U::column(std::move(header), std::move(list), std::move(composer));
}

}  // namespace

ui::Element<SampleMsg> sample_view(const SampleState& s) {
  // The sidebar has a fixed width of 340 and the pane fills the rest, so resizing the window
  // changes only the pane.
  return U::row(U::container(sidebar(s)).width(340).height(Fill).style(views::panel_style).id("sidebar"),
                U::container(chat_pane(s)).width(Fill).height(Fill).style(views::chat_pane_style).id("pane"))
      .width(Fill)
      .height(Fill);
}

ui::Task<SampleMsg> sample_update(SampleState& s, SampleMsg m) {
  // Logged before the switch, so messages that change nothing else, such as MentionNext, are
  // recorded too and in the order they came.
  s.log.push_back(m.kind);
  switch (m.kind) {
    case SampleMsg::Kind::Filter:
      s.filter = m.text;
      break;
    case SampleMsg::Kind::Compose:
      s.composer.perform(m.action);
      break;
    case SampleMsg::Kind::OpenChat:
      s.selected_chat = m.index;
      break;
    // Enter in the editor and the send button do the same: count one more send, empty the composer
    // and ask for a scroll to the end. The text is dropped, as the messages on this screen are
    // fixed.
    case SampleMsg::Kind::Enter:
    case SampleMsg::Kind::Send:
      ++s.sends;
      s.composer = ui::EditorContent();
      return ui::Task<SampleMsg>::scroll_to_end("message-scroll");
    default:
      break;
  }
  // An empty task: the state has changed, but nothing further is to be run.
  return {};
}

// Gives a list of any length for checking line breaks and scrolling. Every third bubble from row 0
// on is an own one, and zero rows leave an empty column.
ui::Element<SampleMsg> wrapped_rows_view(int rows) {
  El col = U::column().spacing(6).padding(Padding(12, 16));
  for (int i = 0; i < rows; ++i) {
    col.push(bubble("Сообщение номер " + std::to_string(i) +
                        ": длинный текст, который переносится по словам внутри пузыря шириной не более 620 "
                        "точек, чтобы проверить разбиение на строки.",
                    i % 3 == 0, false, false, "row-" + std::to_string(i)));
  }
  // Uses the same id as the list on the main screen, so a scroll to that id works on either.
  return U::container(U::scrollable(std::move(col)).id("message-scroll"))
      .width(Fill)
      .height(Fill)
      .style(views::chat_pane_style);
}

}  // namespace qov::test
