/*
 * Builds the whole sign-in tree from one LoginCard value and an optional text. A switch fills a
 * column with the rows of that state, the column becomes a card at most 420 wide, and the card
 * sits in a scroller centred on a background that fills the window. Nothing is kept between calls,
 * so the caller passes the current state each time. The two messages of type M are what the
 * buttons emit: `login` in Idle and `copy_link` in LinkReady.
 */
#pragma once
// The sign-in screen: a card on the window background whose rows follow the sign-in state.
#include <optional>
#include <string>

#include "ui/element.hpp"
#include "views/theme.hpp"

namespace qov::views {

enum class LoginCard { Idle, Running, LinkReady, SettingsMissing };

inline constexpr const char* kSettingsHint =
    "Скопируйте файл .env.example в .env и заполните ключи QOV_OAUTH_*. Файл .env "
    "исключён из системы контроля версий.";

// `text` is the Idle state's error or the SettingsMissing state's reason.
template <class M>
ui::Element<M> login_screen(LoginCard state, const std::optional<std::string>& text, M login, M copy_link) {
  using U = ui::Ui<M>;
  auto title = [](const char* t) { return U::text(t).size(20).bold().color(palette::text); };
  // Takes the message by value so that it can be moved into the button. Only one switch case runs
  // per call, so `login` and `copy_link` are each moved at most once.
  auto action = [](const char* label, M m) {
    return U::button(U::text(label).size(14))
        .padding(ui::Padding(9, 16))
        .button_style(primary_button_style)
        .on_press(std::move(m));
  };
  auto rows = U::column().spacing(12).align_x(ui::Align::Start);
  switch (state) {
    case LoginCard::Idle:
      rows.push(title("Qov Zura"));
      rows.push(U::text("Нативный клиент Telvara").size(14).color(palette::muted_text));
      rows.push(action("Войти через Telvara", std::move(login)));
      // The error stands below the button, so the user can try again at once. Running and
      // LinkReady ignore `text`, so an error still set then does not show.
      if (text) {
        rows.push(U::container(U::text("Ошибка: " + *text).size(13).color(palette::error_text))
                      .width(ui::Fill)
                      .padding(ui::Padding(8, 10))
                      .style(error_banner_style));
      }
      break;
    case LoginCard::Running:
      rows.push(title("Qov Zura"));
      rows.push(U::text("Подготовка входа…").size(15).color(palette::text));
      break;
    case LoginCard::LinkReady:
      rows.push(title("Вход в Telvara"));
      rows.push(U::text("Браузер не открылся? Скопируйте ссылку и откройте её на этом компьютере.")
                    .size(14)
                    .color(palette::text));
      rows.push(action("Скопировать ссылку для входа", std::move(copy_link)));
      rows.push(U::text("Завершите вход в течение 3 минут. Не отправляйте ссылку другим людям.")
                    .size(12)
                    .color(palette::muted_text));
      break;
    case LoginCard::SettingsMissing:
      rows.push(title("Qov Zura"));
      rows.push(U::text("Нужна настройка OAuth").size(16).color(palette::text));
      // Without a reason this row is empty, and the settings hint still follows.
      rows.push(U::text(text.value_or("")).size(13).color(palette::muted_text));
      rows.push(U::text(kSettingsHint).size(12).color(palette::muted_text));
      break;
  }
  auto card = U::container(std::move(rows))
                  .width(ui::Fill)
                  .max_width(420)
                  .padding(28)
                  .style(login_card_style)
                  .id("login-card");
  // Shrink lets the scroller be only as tall as the card; with Fill it would take the full height
  // and leave the outer container nothing to centre vertically.
  auto scroll = U::scrollable(std::move(card)).width(ui::Fill).height(ui::Shrink);
  return U::container(std::move(scroll))
      .width(ui::Fill)
      .height(ui::Fill)
      .padding(24)
      .center()
      .style(login_background_style)
      .id("login-screen");
}

}  // namespace qov::views
