/*
 * Builds the callback server's HTTP replies as complete strings, and escapes the portal's error
 * texts before they enter a page.
 */
#include "auth/login_page.hpp"

#include <fmt/format.h>

namespace qov {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is fine for UTF-8: the five characters are ASCII and never occur inside a
  // longer sequence.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string format_login_reply(std::string_view status_line, std::string_view heading,
                               std::string_view paragraph) {
  std::string page;
  page += R"(<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>)";
  page += heading;
  page +=
      R"(</title></head><body style="font-family:system-ui,sans-serif;padding:40px;line-height:1.5"><h2>)";
  page += heading;
  page += "</h2><p>";
  page += paragraph;
  page += "</p></body></html>";
  // The length is taken from the finished page and counts bytes, not characters: "Не найдено" is
  // 10 characters but 19 bytes.
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: "
      "close\r\n\r\n{}",
      status_line, page.size(), page);
}

std::string login_failed_paragraph(std::string_view error, std::string_view description) {
  // Must escape here, because format_login_reply inserts the paragraph unchanged.
  return fmt::format("Портал не завершил вход: {} {}", html_escape(error), html_escape(description));
}

}  // namespace qov
