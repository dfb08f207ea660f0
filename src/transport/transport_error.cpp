/*
 * Turns transport and download errors into the text shown for them, choosing the phrase by kind
 * and adding the detail that kind carries: a message, a status, a limit or a cause.
 */
#include "transport/transport_error.hpp"

#include <fmt/format.h>

namespace qov {

std::string format_transport_error(const TransportError& error) {
  switch (error.kind) {
    case TransportError::Kind::Network:
      return fmt::format("сетевая ошибка: {}", error.message);
    case TransportError::Kind::Body:
      return fmt::format("не удалось прочитать тело ответа: {}", error.message);
    case TransportError::Kind::Abandoned:
      // Passed on without a prefix, because an abandoned request is no failure of the network or
      // the body.
      return error.message;
  }
  // Reached only when kind holds a value that none of the cases names.
  return error.message;
}

std::string format_download_error(const DownloadError& error) {
  using K = DownloadError::Kind;
  switch (error.kind) {
    case K::InvalidUrl:
      return "некорректная ссылка";
    case K::NotHttps:
      return "ссылка должна быть https";
    case K::UntrustedHost:
      return "недоверенный хост";
    case K::RedirectWithoutLocation:
      return "редирект без Location";
    case K::TooManyRedirects:
      return "слишком много редиректов";
    case K::HttpStatus:
      return fmt::format("HTTP {}", error.status);
    case K::TooLarge:
      return fmt::format("тело ответа больше лимита {} байт", error.limit);
    case K::Network:
      // An empty cause gives the bare phrase, so the text does not end in a dangling colon.
      return error.cause.empty() ? std::string("сетевая ошибка")
                                 : fmt::format("сетевая ошибка: {}", error.cause);
    case K::BodyRead:
      return error.cause.empty() ? std::string("ошибка чтения тела")
                                 : fmt::format("ошибка чтения тела: {}", error.cause);
    case K::Write:
      return fmt::format("ошибка записи файла: {}", error.cause);
  }
  return {};
}

}  // namespace qov
