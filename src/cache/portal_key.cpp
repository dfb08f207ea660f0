/*
 * Derives a directory name from a portal address by taking its host, or the whole text when there
 * is none, and replacing the characters outside a small ASCII set. Different addresses can
 * therefore share a key.
 */
#include "cache/portal_key.hpp"

#include <algorithm>

#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// Keeps ASCII letters, digits, '-', '.' and '_'; every other character (an invalid byte counts as
// one) becomes one '_'.
std::string sanitize_component(std::string_view text) {
  std::string out;
  utf8_for_each(text, [&](char32_t cp, std::size_t, std::size_t) {
    bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
                cp == '-' || cp == '.' || cp == '_';
    // The cast loses nothing, since `keep` holds only for ASCII characters.
    out.push_back(keep ? static_cast<char>(cp) : '_');
  });
  return out;
}

std::optional<std::string> url_host(std::string_view portal) {
  auto url = Url::parse(portal);
  if (!url) return std::nullopt;
  auto host = url->host();
  if (!host) return std::nullopt;
  return std::string(*host);
}

}  // namespace

std::string cache_portal_key(std::string_view portal) {
  auto host = url_host(portal);
  std::string key = sanitize_component(host ? std::string_view(*host) : portal);
  // One underscore per character, but at least one: "" and "." give "_", ".." gives "__".
  if (key.empty() || key == "." || key == "..") return std::string(std::max<std::size_t>(key.size(), 1), '_');
  return key;
}

}  // namespace qov
