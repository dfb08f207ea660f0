/*
 * Turns an OAuthError into one line of Russian text for the user, picked by its kind.
 */
#include "auth/oauth_error.hpp"

#include <fmt/format.h>

namespace qov {

std::string format_oauth_error(const OAuthError& e) {
  using K = OAuthError::Kind;
  // Every kind returns from its own case and there is no default label, so compilers that check
  // enum switches can point out a kind added later.
  switch (e.kind) {
    case K::Server:
      return fmt::format("OAuth-сервер: {}: {}", e.text, e.description);
    case K::Network:
    // Both read the same to the user; code that must tell them apart has to look at `kind`.
    case K::Silent:
      return fmt::format("сетевая ошибка OAuth: {}", e.text);
    case K::Parse:
      return fmt::format("не удалось разобрать ответ OAuth: {}", e.text);
    case K::Store:
      return fmt::format("хранилище токенов: {}", e.text);
    case K::Rejected:
      return fmt::format("вход через Telvara отклонён: {}", e.text);
    case K::PortBusy:
      return fmt::format(
          "порт {} для OAuth callback занят (закройте другой экземпляр или сервер на этом порту)", e.port);
    case K::Browser:
      return fmt::format("не удалось открыть браузер: {}", e.text);
    case K::LoginRequired:
      return "нужен вход через Telvara";
  }
  return e.text;
}

}  // namespace qov
