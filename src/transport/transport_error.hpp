#pragma once
// Failures of the HTTP request operations and of the checked download, with their display texts.
#include <cstdint>
#include <string>

namespace qov {

struct TransportError {
  // Abandoned: given up because the thread's abandon condition held; no fault of anyone.
  enum class Kind { Network, Body, Abandoned };
  Kind kind = Kind::Network;
  std::string message;  // the HTTP client's own text; never holds the URL or a body
  // The server took the connection and sent nothing within the no-data limit.
  bool silent = false;

  static TransportError network(std::string m) { return {Kind::Network, std::move(m)}; }
  static TransportError body(std::string m) { return {Kind::Body, std::move(m)}; }
  static TransportError abandoned(std::string m) { return {Kind::Abandoned, std::move(m)}; }
  friend bool operator==(const TransportError&, const TransportError&) = default;
};

// "сетевая ошибка: {}" / "не удалось прочитать тело ответа: {}".
std::string format_transport_error(const TransportError& error);

struct DownloadError {
  enum class Kind {
    InvalidUrl,
    NotHttps,
    UntrustedHost,
    RedirectWithoutLocation,
    TooManyRedirects,
    HttpStatus,
    TooLarge,
    Network,
    BodyRead,
    Write,  // the receiver of a streamed body could not store a chunk
  };
  Kind kind = Kind::InvalidUrl;
  std::uint16_t status = 0;  // HttpStatus
  std::uint64_t limit = 0;   // TooLarge
  std::string cause = {};    // Network, BodyRead: the HTTP client's text; Write: the system's text

  static DownloadError of(Kind k) { return {k, 0, 0, {}}; }
  static DownloadError failed(Kind k, std::string cause) { return {k, 0, 0, std::move(cause)}; }
  static DownloadError http_status(std::uint16_t s) { return {Kind::HttpStatus, s, 0, {}}; }
  static DownloadError too_large(std::uint64_t l) { return {Kind::TooLarge, 0, l, {}}; }
  friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

std::string format_download_error(const DownloadError& error);

}  // namespace qov
