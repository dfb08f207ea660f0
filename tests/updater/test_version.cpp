// Version records: parsing, ordering, and what counts as the installed version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <system_error>

#include "updater/installer.hpp"
#include "updater/platform.hpp"
#include "updater/test_signing.hpp"
#include "updater/version.hpp"

namespace qovupd {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(UpdaterParseVersion, AcceptsSurroundingUnicodeSpaceSignsAndLeadingZeros) {
  // Space is trimmed by the Unicode White_Space property, not just ASCII. Each part may carry one
  // plus sign, and 4294967295 is the largest value a 32-bit part can hold.
  struct Case {
    const char* text;
    Version want;
  } cases[] = {
      {"1.2.3", {1, 2, 3}},
      {"  1.2.3 \r\n", {1, 2, 3}},
      {"\u00A0\u30001.2.3\u2029\u0085", {1, 2, 3}},
      {"+1.2.3", {1, 2, 3}},
      {"1.+2.+3", {1, 2, 3}},
      {"01.02.03", {1, 2, 3}},
      {"0.0.0", {0, 0, 0}},
      {"4294967295.4294967295.4294967295", {4294967295u, 4294967295u, 4294967295u}},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

TEST(UpdaterParseVersion, RefusesWrongPartCountsSignsCharactersAndOverflow) {
  // Space is allowed around the whole text but not next to a dot. 4294967296 is one past the
  // 32-bit range, and U+FF11 is a full-width digit, which does not count as one.
  const char* cases[] = {
      "",
      "1.2",
      "1.2.3.4",
      "1..3",
      ".1.2",
      "1.2.",
      "a1.2.3",
      "1.2.3a",
      "+",
      "+.1.2",
      "++1.2.3",
      "-1.2.3",
      "1.-2.3",
      "1 .2.3",
      "1. 2.3",
      "4294967296.0.0",
      "0.0.99999999999999999999",
      "\uFF11.2.3",
      "1,2,3",
      "1.2.3\u200B",  // zero-width space has no White_Space property
  };
  for (const char* text : cases) {
    auto v = parse_version(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error(), "Повреждена запись версии") << text;
  }
}

TEST(UpdaterParseVersion, RefusesInvalidUtf8AroundTheNumbersWithoutReadingPastTheText) {
  // The first two texts end in the middle of a character, so a decoder that trusts the lead byte
  // would read beyond the end. The last literal is split because the hex escape would otherwise
  // swallow the 1 that follows.
  for (std::string text : {std::string("\xC2"), std::string("1.2.3\xE2\x80"),
                           std::string("\x80"
                                       "1.2.3")}) {
    EXPECT_FALSE(parse_version(text).has_value());
  }
}

TEST(UpdaterVersionOrder, ComparesMajorThenMinorThenPatch) {
  // An earlier part decides before later ones are looked at: 0.99.99 is still below 1.0.0.
  EXPECT_LT((Version{0, 99, 99}), (Version{1, 0, 0}));
  EXPECT_LT((Version{1, 2, 3}), (Version{1, 3, 0}));
  EXPECT_LT((Version{1, 2, 3}), (Version{1, 2, 4}));
  EXPECT_EQ((Version{0, 24, 0}), *parse_version("0.24.0"));
  EXPECT_EQ(version_text({4294967295u, 0, 10}), "4294967295.0.10");
  // The text is made from the numbers, so leading zeros in a record are lost when it is written
  // again.
  EXPECT_EQ(version_text(*parse_version("007.08.09")), "7.8.9");
}

class UpdaterInstalledVersion : public ::testing::Test {
 protected:
  std::expected<Version, std::string> read() { return installed_version(*fs_, v_, b_); }
  // Must stay ahead of the two paths: members are initialised in the order of declaration, and
  // both paths are built from this folder.
  TempDir dir_;
  std::filesystem::path v_ = dir_.path() / "qov-zura.version";
  std::filesystem::path b_ = dir_.path() / "qov-zura.bak";
  std::unique_ptr<FileSystem> fs_ = make_native_file_system();
};

TEST_F(UpdaterInstalledVersion, FirstInstallationCountsAsTheBuiltInVersion) {
  EXPECT_EQ(read(), (Version{0, 24, 0}));
}

TEST_F(UpdaterInstalledVersion, RecordBelowTheBuiltInVersionIsRaisedToIt) {
  // 0.24.0 acts as a floor: a record of 0.10.0 is valid but counts as 0.24.0, while 1.2.3 below is
  // above it and is used as it stands.
  write_file(v_, "0.10.0");
  EXPECT_EQ(read(), (Version{0, 24, 0}));
  write_file(v_, " 1.2.3\n");
  EXPECT_EQ(read(), (Version{1, 2, 3}));
}

TEST_F(UpdaterInstalledVersion, MissingRecordBesideABackupIsTheSystemNotFoundError) {
  // The backup alone changes the result: without it, a missing record would count as a first
  // installation and give 0.24.0.
  write_file(b_, "old");
  auto v = read();
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), std::generic_category().message(ENOENT));
}

TEST_F(UpdaterInstalledVersion, DamagedOrUnreadableRecordIsAnErrorNotTheBuiltInVersion) {
  write_file(v_, "1.2");
  EXPECT_EQ(read(), std::unexpected(std::string("Повреждена запись версии")));

  // The byte FF cannot occur in UTF-8. The encoding is checked before the number is parsed, so
  // this gives a different text from a record that merely has the wrong form.
  write_file(v_, "1.2.3\xFF");
  EXPECT_EQ(read(), std::unexpected(std::string(kNotUtf8Text)));

  std::filesystem::remove(v_);
  // A folder under the record's name exists but cannot be read as a file, so the system's error is
  // passed on instead of being taken for a missing record.
  std::filesystem::create_directory(v_);
  EXPECT_EQ(read(), std::unexpected(std::generic_category().message(EISDIR)));
}

}  // namespace
}  // namespace qovupd
