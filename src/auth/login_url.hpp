#pragma once
// The form checks of the authorize URL before it is handed to the browser.
#include <string_view>

namespace qov {

// Yes when the form-decoded query holds a key other than "client_id" and "state".
bool has_foreign_query_key(std::string_view query);

// Yes when a character U+0000..U+001F, the double quote or U+007F..U+009F occurs. Bytes that are not
// UTF-8 count as unsafe too.
bool has_unsafe_url_char(std::string_view text);

// https, a host, no user or password, path exactly "/oauth/authorize/", no fragment, only
// "client_id"/"state" in the query, and no unsafe character.
bool is_fit_login_url(std::string_view url);

}  // namespace qov

#include <map>
#include <optional>
#include <string>

namespace qov {

// The path and the raw query (empty when absent) of a request target, which is either an absolute
// http(s) URL or a path taken relative to "http://127.0.0.1".
struct LoginTarget {
  std::string path;
  std::string query;
};
std::optional<LoginTarget> parse_login_target(std::string_view target);

// Form-decoded pairs of a query; for a repeated key the later value wins.
std::map<std::string, std::string> decode_login_query(std::string_view query);

}  // namespace qov
