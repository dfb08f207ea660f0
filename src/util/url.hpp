#pragma once
// URL value type with WHATWG-style parsing for the special schemes (http, https, ws, wss, ftp, file)
// and generic "scheme://authority/path" or "scheme:opaque" URLs for the rest.
// Implemented: lower-cased scheme, IDNA (UTS #46 via ICU) and lower-casing of domains, IPv4 in all
// its numeric forms, bracketed IPv6 with canonical compression, default ports elided, dot segments
// removed, backslashes as slashes in special URLs, percent-encoding by component, relative joins.
// Not implemented: Windows drive-letter quirks of file URLs, validation-error reporting, setters.
// Invalid UTF-8 is percent-encoded byte by byte (paths, queries) or rejected (hosts); never a crash.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov {

class Url {
 public:
  enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque };

  // An absolute URL, or the parser's error text ("relative URL without a base", "empty host", ...).
  static std::expected<Url, std::string> parse_or_error(std::string_view input);
  static std::optional<Url> parse(std::string_view input);

  // Resolves a reference (absolute URL, "//host", "/path", "path", "?q", "#f") against this URL.
  std::expected<Url, std::string> join_or_error(std::string_view ref) const;
  std::optional<Url> join(std::string_view ref) const;

  std::string serialize() const;

  // Lower case, without ":".
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;

  // Percent-encoded as serialised; empty when none.
  const std::string& username() const { return username_; }
  // Present whenever the input had a ":" in its user info, even with nothing after it.
  std::optional<std::string_view> password() const;
  bool has_credentials() const { return !username_.empty() || password_given_; }

  // The host as serialised: lower-case ASCII domain, dotted IPv4, "[...]" IPv6; none when the URL
  // has no host or an empty one (file:///x).
  std::optional<std::string_view> host() const;
  HostKind host_kind() const { return host_kind_; }

  // The explicit port; none when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_known_default() const;

  // Serialised path ("/" for an http URL without one); the opaque text of "mailto:x".
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }

  // Without the leading "?" / "#"; none when absent (an empty one is present and empty).
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // The query decoded as application/x-www-form-urlencoded pairs, in order.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;

  friend bool operator==(const Url& a, const Url& b) { return a.serialize() == b.serialize(); }

 private:
  friend struct UrlParser;
  Url() = default;
  std::string scheme_;
  std::string username_;
  std::string password_;
  bool password_given_ = false;
  std::optional<std::string> host_;  // empty string: empty host
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme);

// application/x-www-form-urlencoded: "name=value" pairs joined by "&", space as "+", every byte
// other than ASCII letters, digits and "*-._" as upper-case %XX.
std::string form_urlencode(std::string_view component);
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The reverse: split at "&", empty pieces skipped, first "=" splits name and value, "+" is a space,
// %XX decoded; bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query);

// %XX sequences decoded to bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace qov
