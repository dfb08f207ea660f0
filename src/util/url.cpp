/*
 * Turns URL text into Url values, resolves references against a base and writes URLs back as text,
 * along with the percent and form codecs that go with it. Both parse_or_error and join_or_error
 * end in UrlParser::run, which cleans the input, takes off the scheme and picks one branch: file,
 * relative, authority, plain path or opaque path. The branches fill a single Url with pieces that
 * are already encoded, so serialize and the accessors only glue or return them. The scheme and the
 * special flag must be set before a branch runs, because separators, query encoding, host rules
 * and default ports depend on them. The first failure ends the parse with its error text.
 */
#include "util/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <charconv>

#include "util/utf8.hpp"

namespace qov {

namespace {

// These texts reach callers of parse_or_error and join_or_error verbatim as the error value, so
// rewording one changes visible output.
constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kBadIdna = "invalid international domain name";
constexpr std::string_view kBadDomainChar = "invalid domain character";

using Fail = std::unexpected<std::string>;
// Copies the text into an owned string; the result converts to std::expected of whatever value
// type the calling function returns.
Fail fail(std::string_view text) {
  return Fail(std::string(text));
}

bool is_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex accepts; anything else falls through to the last line and gives
// a meaningless number.
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Percent-encode sets, each a superset of the one before.
bool in_c0_set(unsigned char c) {
  // Bytes from 0x80 up count as members, so non-ASCII text is encoded byte by byte, with no need
  // to decode it as UTF-8.
  return c <= 0x1F || c > 0x7E;
}
bool in_fragment_set(unsigned char c) {
  return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  // Has '#', which would otherwise start the fragment when the URL is parsed again, but leaves '`'
  // alone, unlike the fragment set.
  return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) {
  // Used for the special schemes only; elsewhere an apostrophe in the query stays as typed.
  return in_query_set(c) || c == '\'';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  // Covers the characters that delimit user info, so an '@' or ':' inside a name or password
  // cannot move the host boundary in the serialised URL. The range '[' to '^' also takes in the
  // backslash and ']'.
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

void append_pct(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// None of the sets above contains '%', so sequences already encoded pass through unchanged: "a
// b%20c" gives "a%20b%20c", and encoding the result again changes nothing.
std::string encode(std::string_view s, bool (*in_set)(unsigned char)) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
      append_pct(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Compares exactly, so the scheme must be lower case already; run lowers it before asking.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
bool forbidden_domain_char(unsigned char c) {
  // Adds '%' because domains are percent-decoded before this check: a '%' still there was a stray
  // one or came from "%25".
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
// Dots may be written as "%2e" in either case. encode leaves '%' alone, so the test works on
// segments that are already encoded.
bool is_single_dot(std::string_view s) {
  return s == "." || iequals_ascii(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// ---- IPv4 ----

// One dotted part: decimal, "0x" hex or leading-zero octal; huge values saturate.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  // Gives nullopt for a digit outside the radix, so "09" is no number. A bare "0x" counts as 0,
  // and so would an empty string, which is why both callers test for emptiness first.
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // Past 2^40 the value stops growing, so long digit runs cannot wrap around to a small number
    // that looks valid. Later digits are still checked against the radix, and the frozen value
    // exceeds every limit in parse_ipv4.
    value = value > (1ULL << 40) ? value : value * radix + d;
  }
  return value;
}

// Returns at least one part, even for an empty string, so callers may use back() without a check.
// The parts are views into the argument and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host has to be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// still counts.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(static_cast<unsigned char>(c));
  return all_digits || ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    if (part.empty()) return fail(kBadIpv4);
    auto n = ipv4_number(part);
    if (!n) return fail(kBadIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(kBadIpv4);
  }
  // The last part fills all the bytes that the earlier parts leave over. With four parts the limit
  // is 256, with one it is 2^32. For "192.168.257" there are three parts, so the limit is 65536
  // and 257 becomes the two bytes 1 and 1, giving 192.168.1.1.
  std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail(kBadIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 ----

std::expected<std::string, std::string> parse_ipv6(std::string_view in) {
  // Pieces are stored from the left as they are read. compress remembers the index just after the
  // "::", or -1 while none was seen, and the pieces from there on are moved to the right end once
  // the input is used up.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Returns -1 past the end, which matches no character, so the lookahead below needs no bounds
  // checks of its own.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(kBadIpv6);
    p += 2;
    // The "::" itself takes one piece, left at zero, so it stands for at least one zero piece here
    // and in the loop below.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail(kBadIpv6);
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two zero runs ambiguous.
      if (compress != -1) return fail(kBadIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail(kBadIpv6);
      // The digits just read as hex belong to an embedded IPv4 address, so step back and read them
      // again as decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it may start at index 6 at the latest; this also keeps
      // the writes below inside the array.
      if (piece > 6) return fail(kBadIpv6);
      int numbers_seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail(kBadIpv6);
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return fail(kBadIpv6);
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          int n = at(p) - '0';
          if (v4 == -1) {
            // Starting from -1 tells "no digit yet" from a value of 0, so that a leading zero as
            // in "01" is refused while a lone "0" is accepted.
            v4 = n;
          } else if (v4 == 0) {
            return fail(kBadIpv6);
          } else {
            v4 = v4 * 10 + n;
          }
          if (v4 > 255) return fail(kBadIpv6);
          ++p;
        }
        // Two decimal numbers share one piece: 1 and then 2 give 1 * 0x100 + 2 = 0x0102. The index
        // moves on after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail(kBadIpv6);
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' has to be followed by another piece, so "1:" fails here, while "1::" goes
      // back to the loop and is taken as a compression.
      if (at(p) == -1) return fail(kBadIpv6);
    } else if (at(p) != -1) {
      return fail(kBadIpv6);
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first. For "1::2" compress is 2 and piece
    // is 3, so one swap exchanges address[2] with address[7] and leaves zeros in between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail(kBadIpv6);
  }
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // best_len starts at 1 and the comparison is strict, so a lone zero piece is written as "0"
    // and the earlier of two equal runs wins.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written its own ':', so one more completes the "::".
      // A run at index 0 has nothing before it and writes both.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    out.append(buf, r.ptr);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- domains ----

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // Pure ASCII domains skip ICU and are just lower-cased. A label starting with "xn--" is ASCII
  // too, but holds encoded Unicode that must be validated, so it takes the ICU path.
  bool plain = true;
  for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
  for (auto label : split_dots(domain)) {
    if (label.size() >= 4 && iequals_ascii(label.substr(0, 4), "xn--")) plain = false;
  }
  if (plain) {
    std::string out(domain);
    for (char& c : out) c = lower(c);
    return out;
  }
  // The length bound keeps the cast to int32_t for ICU's length argument from overflowing.
  if (!utf8_valid(domain) || domain.size() > 0x7FFFFFFF) return fail(kBadIdna);
  UErrorCode err = U_ZERO_ERROR;
  // Opened once and shared by later calls. If opening fails, the null pointer stays, and each
  // domain that needs ICU is then rejected.
  static UIDNA* const idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &err);
  if (idna == nullptr) return fail(kBadIdna);
  // Hyphen placement and DNS lengths are not checked by URL parsers.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Must be reset for each attempt, since ICU functions return at once when handed an error code
    // that already reports a failure.
    err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // After an overflow, n holds the length that is needed, so the second attempt gets a buffer
      // that fits. A second overflow counts as an ordinary failure.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err) || (info.errors & ~kIgnored) != 0) return fail(kBadIdna);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return fail(kBadIdna);
}

struct ParsedHost {
  std::string text;
  Url::HostKind kind;
};

// Chooses the host form: brackets mean IPv6 for any scheme, a non-special scheme gets an opaque
// host that is merely encoded, and a special one gets a domain or an IPv4 address.
std::expected<ParsedHost, std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(kBadIpv6);
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::unexpected(v6.error());
    return ParsedHost{*v6, Url::HostKind::Ipv6};
  }
  if (!special) {
    for (char c : input) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
    }
    return ParsedHost{encode(input, in_c0_set), input.empty() ? Url::HostKind::None : Url::HostKind::Opaque};
  }
  // The order matters: decoding first lets "%41" act as "A", and the checks below then see the
  // final ASCII form, so "a%2Fb" is refused for its '/', and digits that ICU maps to ASCII can
  // still form an IPv4 address.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(ascii.error());
  if (ascii->empty()) return fail(kEmptyHost);
  for (char c : *ascii) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return fail(kBadDomainChar);
  }
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::unexpected(v4.error());
    return ParsedHost{*v4, Url::HostKind::Ipv4};
  }
  return ParsedHost{std::move(*ascii), Url::HostKind::Domain};
}

}  // namespace

// ---- parser ----

struct UrlParser {
  // Filled in step by step while parsing; run hands it out only when no step failed, so a
  // half-filled Url does not escape.
  Url url;
  bool special = false;

  bool is_sep(char c) const { return c == '/' || (special && c == '\\'); }

  // Takes over everything between the scheme and the path. Path, query and fragment are left to
  // the caller, as each kind of reference keeps a different part of them.
  void copy_authority(const Url& base) {
    url.username_ = base.username_;
    url.password_ = base.password_;
    url.password_given_ = base.password_given_;
    url.host_ = base.host_;
    url.host_kind_ = base.host_kind_;
    url.port_ = base.port_;
  }

  // Query and fragment of `rest`, which starts at "?" or "#" or is empty.
  void query_and_fragment(std::string_view rest) {
    if (!rest.empty() && rest.front() == '?') {
      auto hash = rest.find('#');
      auto q = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
      url.query_ = encode(q, special ? in_special_query_set : in_query_set);
      rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
    }
    if (!rest.empty() && rest.front() == '#') url.fragment_ = encode(rest.substr(1), in_fragment_set);
  }

  // Path segments of `rest` appended to url.path_, then query and fragment. A leading separator is the
  // path's own first slash.
  void path_state(std::string_view rest) {
    // Appends to whatever url.path_ holds, so a caller resolving a relative path first copies the
    // base path and drops its last segment. At least one segment is handled even for empty text,
    // which then adds an empty one.
    auto end = rest.find_first_of("?#");
    std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (!text.empty() && is_sep(text.front())) text.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
      std::size_t i = start;
      while (i < text.size() && !is_sep(text[i])) ++i;
      bool last = i >= text.size();
      std::string segment = encode(text.substr(start, i - start), in_path_set);
      if (is_double_dot(segment)) {
        // ".." at the root has nothing to remove and is ignored.
        if (!url.path_.empty()) url.path_.pop_back();
        // A dot segment at the end leaves a trailing slash: "/a/b/.." drops "b", then adds an
        // empty segment and gives "/a/". In the middle, as in "/a/../c", only the removal happens
        // and the result is "/c".
        if (last) url.path_.emplace_back();
      } else if (is_single_dot(segment)) {
        if (last) url.path_.emplace_back();
      } else {
        url.path_.push_back(std::move(segment));
      }
      if (last) break;
      start = i + 1;
    }
    query_and_fragment(rest);
  }

  // Path start after an authority: special URLs always get a path, others only when one follows.
  void after_authority(std::string_view rest) {
    if (rest.empty() || rest.front() == '?' || rest.front() == '#') {
      if (special) url.path_.emplace_back();
      query_and_fragment(rest);
      return;
    }
    path_state(rest);
  }

  // Expects the text after the "//". Reads user info, host and port up to the first path, query or
  // fragment delimiter, then passes the rest to after_authority.
  std::expected<void, std::string> authority(std::string_view r) {
    std::size_t end = 0;
    while (end < r.size() && r[end] != '/' && r[end] != '?' && r[end] != '#' &&
           !(special && r[end] == '\\')) {
      ++end;
    }
    std::string_view auth = r.substr(0, end);
    std::string_view rest = r.substr(end);
    // The last '@' ends the user info, so "a@b@host" has the username "a%40b" and the host "host".
    auto at = auth.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = auth.substr(0, at);
      // The first ':' splits name and password; later ones belong to the password and are encoded
      // as %3A.
      auto colon = userinfo.find(':');
      url.username_ = encode(userinfo.substr(0, colon), in_userinfo_set);
      if (colon != std::string_view::npos) {
        url.password_given_ = true;
        url.password_ = encode(userinfo.substr(colon + 1), in_userinfo_set);
      }
      auth = auth.substr(at + 1);
      if (auth.empty()) return fail(kEmptyHost);
    }
    std::size_t colon = std::string_view::npos;
    // Colons inside "[...]" belong to an IPv6 address, so only one outside the brackets can start
    // the port.
    bool in_brackets = false;
    for (std::size_t i = 0; i < auth.size(); ++i) {
      if (auth[i] == '[') in_brackets = true;
      if (auth[i] == ']') in_brackets = false;
      if (auth[i] == ':' && !in_brackets) {
        colon = i;
        break;
      }
    }
    std::string_view host_text = auth.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos)) return fail(kEmptyHost);
    auto host = parse_host(host_text, special);
    if (!host) return std::unexpected(host.error());
    url.host_ = std::move(host->text);
    url.host_kind_ = host->kind;
    if (colon != std::string_view::npos) {
      std::string_view port_text = auth.substr(colon + 1);
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!is_digit(static_cast<unsigned char>(c))) return fail(kBadPort);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps port from overflowing, however long the text is;
        // leading zeros are accepted.
        if (port > 65535) return fail(kBadPort);
      }
      // "host:" with nothing after the colon counts as no port. For a scheme without a default the
      // comparison with an empty optional is unequal, so the port is kept.
      if (!port_text.empty() && default_port_for_scheme(url.scheme_) != port) {
        url.port_ = static_cast<std::uint16_t>(port);
      }
    }
    after_authority(rest);
    return {};
  }

  std::expected<void, std::string> relative(std::string_view r, const Url& base) {
    // An empty reference gives the base without its fragment.
    if (r.empty()) {
      copy_authority(base);
      url.path_ = base.path_;
      url.query_ = base.query_;
      return {};
    }
    if (is_sep(r[0])) {
      if (r.size() > 1 && is_sep(r[1])) {
        // Special URLs tolerate extra slashes before the host, so "///host" still names "host".
        // For other schemes the third slash begins the path after an empty host.
        std::size_t skip = 2;
        while (special && skip < r.size() && is_sep(r[skip])) ++skip;
        return authority(r.substr(skip));
      }
      copy_authority(base);
      path_state(r);
      return {};
    }
    copy_authority(base);
    url.path_ = base.path_;
    if (r[0] == '?') {
      query_and_fragment(r);
    } else if (r[0] == '#') {
      url.query_ = base.query_;
      query_and_fragment(r);
    } else {
      // Drops the base's last segment: "c" against "/a/b" gives "/a/c", while against "/a/b/" the
      // dropped segment is the empty one and the result is "/a/b/c".
      if (!url.path_.empty()) url.path_.pop_back();
      path_state(r);
    }
    return {};
  }

  // base is non-null only when it is a file URL too. There is no user info or port here: a ':' or
  // '@' in the host makes parse_host fail.
  std::expected<void, std::string> file(std::string_view r, const Url* base) {
    url.host_ = std::string();
    url.host_kind_ = Url::HostKind::None;
    if (r.size() >= 2 && is_sep(r[0]) && is_sep(r[1])) {
      r.remove_prefix(2);
      std::size_t end = 0;
      while (end < r.size() && !is_sep(r[end]) && r[end] != '?' && r[end] != '#') ++end;
      if (end > 0) {
        auto host = parse_host(r.substr(0, end), true);
        if (!host) return std::unexpected(host.error());
        if (host->text != "localhost") {
          url.host_ = std::move(host->text);
          url.host_kind_ = host->kind;
        }
      }
      after_authority(r.substr(end));
      return {};
    }
    if (base != nullptr) {
      // With a base its host is kept, also for "/x", which replaces just the path.
      url.host_ = base->host_;
      url.host_kind_ = base->host_kind_;
      if (r.empty()) {
        url.path_ = base->path_;
        url.query_ = base->query_;
        return {};
      }
      if (!is_sep(r[0])) {
        url.path_ = base->path_;
        if (r[0] == '?') {
          query_and_fragment(r);
          return {};
        }
        if (r[0] == '#') {
          url.query_ = base->query_;
          query_and_fragment(r);
          return {};
        }
        if (!url.path_.empty()) url.path_.pop_back();
      }
    }
    after_authority(r);
    return {};
  }

  // The views below point into cleaned, which lives until the return; the Url itself gets its own
  // copies of the text.
  static std::expected<Url, std::string> run(std::string_view input, const Url* base) {
    // Leading/trailing C0 controls and spaces go, and tabs and newlines anywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    std::string_view s = cleaned;

    UrlParser p;
    std::optional<std::string> scheme;
    if (!s.empty() && is_alpha(static_cast<unsigned char>(s[0]))) {
      std::size_t i = 1;
      while (i < s.size() &&
             (is_alpha(static_cast<unsigned char>(s[i])) || is_digit(static_cast<unsigned char>(s[i])) ||
              s[i] == '+' || s[i] == '-' || s[i] == '.')) {
        ++i;
      }
      // Without a ':' right after the scheme characters the text is a relative reference and s
      // stays untouched. "localhost:80" does have one, so it parses as the scheme "localhost" with
      // the opaque path "80".
      if (i < s.size() && s[i] == ':') {
        scheme = std::string(s.substr(0, i));
        for (char& c : *scheme) c = lower(c);
        s.remove_prefix(i + 1);
      }
    }

    // Starts out as success, so branches that call only void steps such as path_state need not
    // assign it.
    std::expected<void, std::string> result;
    if (scheme) {
      p.url.scheme_ = *scheme;
      p.special = is_special_scheme(*scheme);
      bool same_scheme_base = base != nullptr && base->scheme_ == *scheme;
      if (*scheme == "file") {
        result = p.file(s, same_scheme_base ? base : nullptr);
      } else if (p.special) {
        // A special scheme equal to the base's does not make the reference absolute by itself:
        // "http:x" against an http base resolves like "x".
        if (same_scheme_base && !base->opaque_path_) {
          result = p.relative(s, *base);
        } else {
          std::size_t skip = 0;
          while (skip < s.size() && p.is_sep(s[skip])) ++skip;
          result = p.authority(s.substr(skip));
        }
      } else if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
        result = p.authority(s.substr(2));
      } else if (!s.empty() && s[0] == '/') {
        p.path_state(s);
      } else {
        auto end = s.find_first_of("?#");
        // No slash after a non-special scheme, as in "mailto:x": the text is kept whole, without
        // splitting it into segments or resolving dots.
        p.url.opaque_path_ = encode(s.substr(0, end), in_c0_set);
        p.query_and_fragment(end == std::string_view::npos ? std::string_view{} : s.substr(end));
      }
    } else {
      if (base == nullptr) return fail(kNoBase);
      p.url.scheme_ = base->scheme_;
      p.special = is_special_scheme(base->scheme_);
      if (base->opaque_path_) {
        // An opaque path has no segments to resolve against, so just the fragment can be replaced.
        if (s.empty() || s.front() != '#') return fail(kOpaqueBase);
        p.url = *base;
        p.url.fragment_.reset();
        p.query_and_fragment(s);
      } else if (base->scheme_ == "file") {
        result = p.file(s, base);
      } else {
        result = p.relative(s, *base);
      }
    }
    if (!result) return std::unexpected(result.error());
    return std::move(p.url);
  }
};

// ---- Url ----

std::expected<Url, std::string> Url::parse_or_error(std::string_view input) {
  return UrlParser::run(input, nullptr);
}

std::optional<Url> Url::parse(std::string_view input) {
  auto r = parse_or_error(input);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::expected<Url, std::string> Url::join_or_error(std::string_view ref) const {
  return UrlParser::run(ref, this);
}

std::optional<Url> Url::join(std::string_view ref) const {
  auto r = join_or_error(ref);
  if (!r) return std::nullopt;
  return std::move(*r);
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

// The view points into this Url, as with host, query and fragment, and must not outlive it.
// "user:@h" gives an empty password, "user@h" none.
std::optional<std::string_view> Url::password() const {
  if (!password_given_) return std::nullopt;
  return std::string_view(password_);
}

std::optional<std::string_view> Url::host() const {
  // An empty host is reported like a missing one, although serialize still tells them apart by the
  // "//".
  if (!host_ || host_->empty()) return std::nullopt;
  return std::string_view(*host_);
}

// Gives nothing for "file" and non-special schemes without an explicit port, since no default is
// known for them.
std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port_for_scheme(scheme_);
}

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  // Each segment brings its own slash, so one empty segment gives "/" and no segments give an
  // empty string.
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  return form_urldecode(query_.value_or(std::string()));
}

std::string Url::serialize() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of a host-less path from reading as an authority.
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string form_urlencode(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (char ch : component) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_pct(out, c);
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Works as a first-pair test even when the first name and value are empty, because that pair
    // has already written its "=".
    if (!out.empty()) out += '&';
    out += form_urlencode(std::string_view(name));
    out += '=';
    out += form_urlencode(std::string_view(value));
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decodes in one pass and does not look at its own output again, so "%2541" gives "%41", not
    // "A".
    if (text[i] == '%' && i + 2 < text.size() && is_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    // '+' has to become a space before the percent decoding; the other way round, a "%2B" would
    // decode to '+' and then be lost as a space.
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return utf8_lossy(percent_decode(plus));
  };
  std::size_t start = 0;
  // start may equal the size after a trailing '&'; find and substr accept that position and yield
  // an empty piece, which is skipped.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      // A piece without '=' gets an empty value, and only the first '=' splits: "a=b=c" gives the
      // name "a" and the value "b=c".
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace qov
