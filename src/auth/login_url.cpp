/*
 * Checks the authorize URL on its way out to the browser, and takes apart the request target that
 * comes back. The two halves share only the URL parser and the form decoder.
 */
#include "auth/login_url.hpp"

#include "util/url.hpp"
#include "util/utf8.hpp"

namespace qov {

bool has_foreign_query_key(std::string_view query) {
  // Keys are compared after decoding, so "%73tate" counts as "state".
  for (const auto& [key, value] : form_urldecode(query)) {
    if (key != "client_id" && key != "state") return true;
  }
  return false;
}

bool has_unsafe_url_char(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto cp = utf8_decode_next(text, pos);
    if (!cp) return true;
    // Compares code points, not bytes: "А" (U+0410) passes although its second UTF-8 byte is 0x90.
    if (*cp <= 0x1F || *cp == U'"' || (*cp >= 0x7F && *cp <= 0x9F)) return true;
  }
  return false;
}

bool is_fit_login_url(std::string_view url) {
  // The parser drops tabs, line breaks and edge controls silently, so the raw text is checked too.
  if (has_unsafe_url_char(url)) return false;
  auto parsed = Url::parse(url);
  if (!parsed || parsed->scheme() != "https") return false;
  const auto kind = parsed->host_kind();
  if (!parsed->host() ||
      (kind != Url::HostKind::Domain && kind != Url::HostKind::Ipv4 && kind != Url::HostKind::Ipv6)) {
    return false;
  }
  if (parsed->has_credentials()) return false;
  if (parsed->path() != "/oauth/authorize/") return false;
  if (parsed->fragment()) return false;
  return !has_foreign_query_key(parsed->query().value_or(std::string_view{}));
}

std::optional<LoginTarget> parse_login_target(std::string_view target) {
  // A browser normally sends just the path, which needs a base to parse: "/cb?code=1" gives path
  // "/cb" and query "code=1".
  const bool absolute = target.starts_with("http://") || target.starts_with("https://");
  auto parsed = absolute ? Url::parse(target) : Url::parse("http://127.0.0.1" + std::string(target));
  if (!parsed) return std::nullopt;
  // The query is copied because `parsed` ends with this function.
  return LoginTarget{parsed->path(), std::string(parsed->query().value_or(std::string_view{}))};
}

std::map<std::string, std::string> decode_login_query(std::string_view query) {
  std::map<std::string, std::string> out;
  for (auto& [key, value] : form_urldecode(query)) out.insert_or_assign(std::move(key), std::move(value));
  return out;
}

}  // namespace qov
