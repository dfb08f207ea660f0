#include "util/url.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qov {
namespace {

struct ParseCase {
  const char* input;
  const char* expected;  // serialised form; nullptr: the parse fails
};

std::string show(const std::expected<Url, std::string>& r) {
  return r ? r->serialize() : "<error: " + r.error() + ">";
}

TEST(Url, parse_normalises_like_a_browser) {
  const ParseCase cases[] = {
      {"HTTP://EXAMPLE.com:80/a/../b", "http://example.com/b"},
      {"https://Example.COM:443", "https://example.com/"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"http://ex.com:/", "http://ex.com/"},
      {"http://ex.com?q=1", "http://ex.com/?q=1"},
      {"http://EX.com./", "http://ex.com./"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http:example.com/x", "http://example.com/x"},
      {"http:\\\\ex.com\\a\\b", "http://ex.com/a/b"},
      {"  http://ex.com/a\tb\n  ", "http://ex.com/ab"},
      // dot segments, also percent-encoded ones
      {"http://ex.com/./a/./b/../../c/%2e%2E/d", "http://ex.com/d"},
      {"http://ex.com/a/..", "http://ex.com/"},
      {"http://ex.com/a/.", "http://ex.com/a/"},
      {"http://ex.com/../../x", "http://ex.com/x"},
      // percent-encoding per component
      {"https://ex.com/a b?c d#e f", "https://ex.com/a%20b?c%20d#e%20f"},
      {"http://ex.com/\"<>`{}?'\"", "http://ex.com/%22%3C%3E%60%7B%7D?%27%22"},
      {"http://ex.com/%7e%zz", "http://ex.com/%7e%zz"},
      {"https://ex.com/Жж?я#ё", "https://ex.com/%D0%96%D0%B6?%D1%8F#%D1%91"},
      {"https://user:pa ss@ex.com/", "https://user:pa%20ss@ex.com/"},
      {"https://a@b@ex.com/", "https://a%40b@ex.com/"},
      {"https://:@ex.com/", "https://ex.com/"},
      // IPv4 in its numeric forms
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.01/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      // IPv6 canonical form
      {"http://[0:0::1]:3230/", "http://[::1]:3230/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1::]/", "http://[1::]/"},
      {"http://[::]/", "http://[::]/"},
      // international names
      {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/"},
      {"https://ПРИМЕР.РФ/", "https://xn--e1afmkfd.xn--p1ai/"},
      {"https://XN--E1AFMKFD.xn--p1ai/", "https://xn--e1afmkfd.xn--p1ai/"},
      // other schemes
      {"mailto:User@Example.com", "mailto:User@Example.com"},
      {"foo://Host/Path/../x", "foo://Host/x"},
      {"foo:/a/b", "foo:/a/b"},
      {"foo://", "foo://"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"file://localhost/tmp", "file:///tmp"},
      {"wss://ex.com:443/", "wss://ex.com/"},
      // rejections
      {"", nullptr},
      {"example.com", nullptr},
      {"/path/only", nullptr},
      {"http://", nullptr},
      {"http:///x", "http://x/"},
      {"http://:80/", nullptr},
      {"http://user@/", nullptr},
      {"http://ex.com:65536/", nullptr},
      {"http://ex.com:8a/", nullptr},
      {"https://ex.com:99999999999999999999999/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      {"http://ex ample.com/", nullptr},
      {"http://a<b/", nullptr},
      {"http://%zz/", nullptr},
      {"http://ex.com%2F/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://192.168.0.257/", nullptr},
      {"http://999999999999999999999/", nullptr},
      {"http://09/", nullptr},
      {"https://xn--a.com/", nullptr},
      {"http://\xff\xfe/", nullptr},
      {"http://%C3%28/", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Url::parse_or_error(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.input << " -> " << show(r);
      if (!r) {
        EXPECT_FALSE(r.error().empty()) << c.input;
      }
    } else {
      EXPECT_EQ(show(r), c.expected) << c.input;
    }
  }
}

TEST(Url, parse_errors_name_the_cause) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "relative URL without a base"},        {"http://", "empty host"},
      {"http://ex.com:70000/", "invalid port number"},       {"http://[::g]/", "invalid IPv6 address"},
      {"http://256.1.1.1/", "invalid IPv4 address"},         {"http://a b/", "invalid domain character"},
      {"http://\xc3/", "invalid international domain name"},
  };
  for (auto [input, error] : cases) {
    auto r = Url::parse_or_error(input);
    ASSERT_FALSE(r.has_value()) << input;
    EXPECT_EQ(r.error(), error) << input;
  }
}

TEST(Url, accessors_give_normalised_parts) {
  auto u = Url::parse("HTTPS://u:p%20w@Host.COM:8080/p/q?x=1&y=%20+z#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_TRUE(u->is_special());
  EXPECT_EQ(u->username(), "u");
  EXPECT_EQ(u->password(), "p%20w");
  EXPECT_TRUE(u->has_credentials());
  EXPECT_EQ(u->host(), "host.com");
  EXPECT_EQ(u->host_kind(), Url::HostKind::Domain);
  EXPECT_EQ(u->port(), 8080);
  EXPECT_EQ(u->port_or_known_default(), 8080);
  EXPECT_EQ(u->path(), "/p/q");
  EXPECT_EQ(u->query(), "x=1&y=%20+z");
  EXPECT_EQ(u->fragment(), "frag");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(u->query_pairs(), (Pairs{{"x", "1"}, {"y", "  z"}}));

  auto plain = Url::parse("http://localhost:3230");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host(), "localhost");
  EXPECT_EQ(plain->port(), 3230);
  EXPECT_EQ(plain->path(), "/");
  EXPECT_FALSE(plain->query());
  EXPECT_FALSE(plain->fragment());
  EXPECT_FALSE(plain->has_credentials());
  EXPECT_FALSE(plain->password());

  auto def = Url::parse("http://127.0.0.1:80/auth");
  ASSERT_TRUE(def);
  EXPECT_FALSE(def->port());
  EXPECT_EQ(def->port_or_known_default(), 80);
  EXPECT_EQ(def->host_kind(), Url::HostKind::Ipv4);

  auto v6 = Url::parse("http://[::1]:3230/cb");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->host_kind(), Url::HostKind::Ipv6);

  auto empty_q = Url::parse("https://h/?#");
  ASSERT_TRUE(empty_q);
  EXPECT_EQ(empty_q->query(), "");
  EXPECT_EQ(empty_q->fragment(), "");
  EXPECT_EQ(empty_q->serialize(), "https://h/?#");
}

TEST(Url, empty_password_still_counts_as_credentials) {
  for (const char* input : {"https://:@h/", "https://user:@h/", "https://:x@h/"}) {
    auto u = Url::parse(input);
    ASSERT_TRUE(u) << input;
    EXPECT_TRUE(u->password().has_value()) << input;
    EXPECT_TRUE(u->has_credentials()) << input;
  }
  auto at_only = Url::parse("https://@h/");
  ASSERT_TRUE(at_only);
  EXPECT_FALSE(at_only->has_credentials());
}

TEST(Url, hostless_urls_have_no_host) {
  for (const char* input : {"mailto:a@b", "file:///tmp/x", "foo:/x", "foo://"}) {
    auto u = Url::parse(input);
    ASSERT_TRUE(u) << input;
    EXPECT_FALSE(u->host()) << input;
  }
  auto m = Url::parse("mailto:a@b?subject=x");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->has_opaque_path());
  EXPECT_EQ(m->path(), "a@b");
  EXPECT_EQ(m->query(), "subject=x");
}

TEST(Url, join_resolves_redirect_locations) {
  auto base = Url::parse("https://portal.example.com/a/b/c?q#f");
  ASSERT_TRUE(base);
  const ParseCase cases[] = {
      {"d", "https://portal.example.com/a/b/d"},
      {"./d/", "https://portal.example.com/a/b/d/"},
      {"../d", "https://portal.example.com/a/d"},
      {"../../../../x", "https://portal.example.com/x"},
      {"/x/y", "https://portal.example.com/x/y"},
      {"//other.org/p", "https://other.org/p"},
      {"\\\\evil.com/x", "https://evil.com/x"},
      {"///evil.com/x", "https://evil.com/x"},
      {"?z", "https://portal.example.com/a/b/c?z"},
      {"#g", "https://portal.example.com/a/b/c?q#g"},
      {"", "https://portal.example.com/a/b/c?q"},
      {"http://x.org", "http://x.org/"},
      {"https:d", "https://portal.example.com/a/b/d"},
      {"HTTPS://CDN.example.com:443/f.ogg", "https://cdn.example.com/f.ogg"},
      {"d e", "https://portal.example.com/a/b/d%20e"},
      {"https://", nullptr},
      {"//:1/", nullptr},
      {"http://[x]/", nullptr},
  };
  for (const auto& c : cases) {
    auto r = base->join_or_error(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.input << " -> " << show(r);
    } else {
      EXPECT_EQ(show(r), c.expected) << c.input;
    }
  }

  auto opaque = Url::parse("mailto:a");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->join("b"));
  ASSERT_TRUE(opaque->join("#x"));
  EXPECT_EQ(opaque->join("#x")->serialize(), "mailto:a#x");

  auto with_user = Url::parse("https://u:p@h.org/a");
  ASSERT_TRUE(with_user);
  EXPECT_EQ(with_user->join("/b")->serialize(), "https://u:p@h.org/b");
  EXPECT_TRUE(with_user->join("/b")->has_credentials());

  auto file = Url::parse("file:///home/u/a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->join("b.txt")->serialize(), "file:///home/u/b.txt");
}

TEST(Url, form_urlencode_keeps_only_the_unreserved_four) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"*-._", "*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"a b", "a+b"},
      {"+", "%2B"},
      {"&=/?#%", "%26%3D%2F%3F%23%25"},
      {"Ж", "%D0%96"},
      {"\xff", "%FF"},
      {"\n", "%0A"},
  };
  for (auto [input, expected] : cases) EXPECT_EQ(form_urlencode(std::string_view(input)), expected) << input;

  std::vector<std::pair<std::string, std::string>> pairs{
      {"grant_type", "authorization_code"}, {"client id", "a&b=c"}, {"code", "x/y z"}};
  EXPECT_EQ(form_urlencode(pairs), "grant_type=authorization_code&client+id=a%26b%3Dc&code=x%2Fy+z");
  EXPECT_EQ(form_urlencode(std::vector<std::pair<std::string, std::string>>{}), "");
  EXPECT_EQ(form_urlencode({{"", ""}}), "=");
}

TEST(Url, form_urldecode_splits_pairs_and_never_yields_invalid_utf8) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(form_urldecode("a=1&&b=2+3&c&=x&d=%41%zz&e=a=b"),
            (Pairs{{"a", "1"}, {"b", "2 3"}, {"c", ""}, {"", "x"}, {"d", "A%zz"}, {"e", "a=b"}}));
  EXPECT_EQ(form_urldecode("k=%FF&%D0%96=%2B"), (Pairs{{"k", "\xEF\xBF\xBD"}, {"Ж", "+"}}));
  EXPECT_EQ(form_urldecode(""), Pairs{});
  EXPECT_EQ(form_urldecode("%"), (Pairs{{"%", ""}}));
  std::vector<std::pair<std::string, std::string>> round{{"a b", "Ж&=+"}, {"*", "~"}};
  EXPECT_EQ(form_urldecode(form_urlencode(round)), round);
}

TEST(Url, percent_decode_leaves_broken_escapes) {
  EXPECT_EQ(percent_decode("%41%4a%"), "AJ%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

// Random byte soup, invalid UTF-8 included: parsing never crashes, and a parsed URL's serialisation
// parses back to itself.
TEST(Url, serialisation_is_stable_for_arbitrary_input) {
  const std::string alphabet[] = {"h", "t",  "p",    "s",       ":",           "/",  "\\",  "?",   "#",
                                  "@", "[",  "]",    ".",       "..",          "%",  "%2e", "1",   "0x",
                                  " ", "\t", "\xff", "\xd0",    "\x96",        "Ж",  "=",   "&",   "+",
                                  "'", "\"", "x",    "http://", "https://a.b", "::", "-",   "\x01"};
  std::mt19937 rng(12345);
  auto base = Url::parse("https://b.example/dir/file?q#f");
  ASSERT_TRUE(base);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) input += alphabet[rng() % std::size(alphabet)];
    for (auto r : {Url::parse_or_error(input), base->join_or_error(input)}) {
      if (!r) continue;
      ++parsed;
      std::string s = r->serialize();
      auto again = Url::parse_or_error(s);
      ASSERT_TRUE(again.has_value()) << "input " << input << " gave " << s
                                     << " which fails: " << again.error();
      EXPECT_EQ(again->serialize(), s) << "input " << input;
    }
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace qov
