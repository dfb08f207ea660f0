/*
 * Turns an API error into one line of display text in Russian. The kind picks the wording and the
 * field that fills it: Http shows status and body, Portal shows code and description.
 */
#include "api/api_error.hpp"

#include <fmt/format.h>

namespace qov {

std::string format_api_error(const ApiError& e) {
  using K = ApiError::Kind;
  switch (e.kind) {
    case K::LoginRequired:
      return "нужен вход через Telvara";
    case K::InsufficientScope:
      return fmt::format("недостаточно прав: {}", e.text);
    case K::Portal:
      return fmt::format("Telvara: {}: {}", e.code, e.description);
    case K::Http:
      return fmt::format("HTTP {}: {}", e.status, e.text);
    case K::Network:
      return fmt::format("сеть: {}", e.text);
    case K::Format:
      return fmt::format("формат ответа: {}", e.text);
    case K::TokenStore:
      return fmt::format("хранилище токенов: {}", e.text);
    case K::Config:
      return fmt::format("конфигурация: {}", e.text);
    case K::TokenExpired:
      return "токен истёк";
    case K::Abandoned:
      return "запрос прерван";
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new kind lacks a case.
  return e.text;
}

}  // namespace qov
