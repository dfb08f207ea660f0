// The end-to-end certificates are made once and kept while they are good.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"

namespace qov::test {
namespace {

// Gives an empty string for a missing file, where read_file would abort; the "key missing" case
// relies on that.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Byte-for-byte contents of the three files, so one comparison tells whether any of them was
// rewritten.
struct Set {
  std::string ca, cert, key;
  bool operator==(const Set&) const = default;
};

Set read_set(const std::filesystem::path& dir) {
  return {read_all(dir / "ca.pem"), read_all(dir / "server.pem"), read_all(dir / "server.key")};
}

// The folder does not exist at first, so the first call has to create it as well. New keys are
// random, so equal bytes after the second call mean that nothing was regenerated.
TEST(TestCertificates, MadeWhenMissingAndKeptWhileGood) {
  TempDir dir;
  const auto pki = dir.path() / "pki";
  ASSERT_TRUE(reuse_or_generate_test_certificates(pki));
  const Set first = read_set(pki);
  EXPECT_FALSE(first.ca.empty());
  ASSERT_TRUE(reuse_or_generate_test_certificates(pki));
  EXPECT_EQ(read_set(pki), first);
}

TEST(TestCertificates, RenewedWhenNearTheirEndDamagedOrMismatched) {
  // spoil damages the good set in pki, using files from other, a complete set with its own CA,
  // where it needs them. An ASSERT inside one returns from the lambda only.
  struct Case {
    const char* name;
    void (*spoil)(const std::filesystem::path& pki, const std::filesystem::path& other);
  };
  const Case cases[] = {
      {"ends within the margin",
       [](const std::filesystem::path& pki, const std::filesystem::path&) {
         // Everything matches and is still valid, but two hours is less than the default margin of
         // one day.
         ASSERT_TRUE(generate_test_certificates(pki, {}, std::chrono::hours(2)));
       }},
      {"damaged CA",
       [](const std::filesystem::path& pki, const std::filesystem::path&) {
         // The PEM block has no end line, so it does not parse and the CA reads as null.
         std::ofstream(pki / "ca.pem", std::ios::trunc) << "-----BEGIN CERTIFICATE-----\nAAAA\n";
       }},
      {"server certificate of another CA",
       [](const std::filesystem::path& pki, const std::filesystem::path& other) {
         // The signature check against pki's own CA fails here.
         std::filesystem::copy_file(other / "server.pem", pki / "server.pem",
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"key of another certificate",
       [](const std::filesystem::path& pki, const std::filesystem::path& other) {
         // The two certificates still verify; only the comparison of key and certificate can catch
         // this.
         std::filesystem::copy_file(other / "server.key", pki / "server.key",
                                    std::filesystem::copy_options::overwrite_existing);
       }},
      {"key missing", [](const std::filesystem::path& pki,
                         const std::filesystem::path&) { std::filesystem::remove(pki / "server.key"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto pki = dir.path() / "pki";
    const auto other = dir.path() / "other";
    ASSERT_TRUE(reuse_or_generate_test_certificates(pki));
    // generate_test_certificates does not create its folder, unlike the reuse function.
    std::filesystem::create_directories(other);
    ASSERT_TRUE(generate_test_certificates(other));
    c.spoil(pki, other);
    const Set spoiled = read_set(pki);
    ASSERT_TRUE(reuse_or_generate_test_certificates(pki));
    const Set renewed = read_set(pki);
    EXPECT_NE(renewed, spoiled);
    // A second call must leave the files alone, which shows that a renewed set passes the same
    // checks that rejected the spoiled one.
    ASSERT_TRUE(reuse_or_generate_test_certificates(pki));
    EXPECT_EQ(read_set(pki), renewed) << "the renewed set is good and kept";
  }
}

}  // namespace
}  // namespace qov::test
