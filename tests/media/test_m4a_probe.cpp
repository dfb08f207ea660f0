/*
 * Checks how a duration in milliseconds is read out of M4A bytes held in memory. Most inputs are
 * built box by box, a big-endian size and a four-character type before each payload, and the
 * answer must be exact or empty. The stored seed files are then replayed against a set of
 * properties, and one of them must give a plausible length.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/fuzz/probe_check.hpp"
#include "media/m4a_boxes.hpp"
#include "media/m4a_probe.hpp"
#include "support/corpus.hpp"

namespace qov {
namespace {

using namespace qov::test;

// A seed that cannot be opened gives an empty string instead of an error, so the caller has to
// check what the probe made of it.
std::string test_read_seed(const char* name) {
  std::ifstream in(std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(M4aProbe, movie_header_durations_and_every_malformed_form) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> ms;
  };
  const std::string trak = box("trak", box("mvhd", std::string(40, '\x7f')));  // nested: skipped whole
  // The result is duration × 1000 / timescale in whole milliseconds: 441,000 at 44,100 gives
  // 10,000. One unit at 44,100 rounds down to 0 and still counts as a value, while a stored
  // duration of 0 gives none. With 2^62 units the product is held at 2^64 - 1 before the division.
  // Payloads of 19 and 31 bytes are one short of the end of the duration field, which lies at 20
  // bytes in version 0 and 32 in version 1.
  const std::vector<Case> cases = {
      {"version 0", ftyp() + box("moov", mvhd_v0(44'100, 441'000)), 10'000},
      {"version 1", ftyp() + box("moov", mvhd_v1(1'000, 61'500)), 61'500},
      {"moov of size 0 runs to the end", ftyp() + be32(0) + "moov" + mvhd_v0(1'000, 5), 5},
      {"mdat before moov", ftyp() + box("mdat", std::string(1000, 'x')) + box("moov", trak + mvhd_v0(10, 25)),
       2'500},
      {"64-bit box size", ftyp() + be32(1) + "mdat" + be64(16 + 4) + "abcd" + box("moov", mvhd_v0(1'000, 7)),
       7},
      {"size 1 without room for the 64-bit size", ftyp() + be32(1) + "moov" + "1234", std::nullopt},
      {"box of size 4", be32(4) + "moov" + mvhd_v0(1'000, 7), std::nullopt},
      {"box longer than the buffer", be32(1'000) + "moov" + mvhd_v0(1'000, 7), std::nullopt},
      {"64-bit size near the top", be32(1) + "moov" + be64(~0ull) + mvhd_v0(1'000, 7), std::nullopt},
      {"no moov", ftyp() + box("mdat", "x"), std::nullopt},
      {"moov without mvhd", box("moov", trak), std::nullopt},
      {"timescale 0", box("moov", mvhd_v0(0, 7)), std::nullopt},
      {"under a millisecond", box("moov", mvhd_v0(44'100, 1)), 0},
      {"duration 0", box("moov", mvhd_v0(1'000, 0)), std::nullopt},
      {"version 2", box("moov", box("mvhd", std::string(1, '\2') + std::string(40, '\0'))), std::nullopt},
      {"version 0 payload of 19 bytes", box("moov", box("mvhd", std::string(19, '\0'))), std::nullopt},
      {"version 1 payload of 31 bytes",
       box("moov", box("mvhd", std::string(1, '\1') + std::string(30, '\1'))), std::nullopt},
      {"empty mvhd", box("moov", box("mvhd", "")), std::nullopt},
      {"duration overflowing ×1000", box("moov", mvhd_v1(1'000, 1ull << 62)), 18'446'744'073'709'551ull},
      {"seven bytes", "\0\0\0\x08moo", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(m4a_duration_ms(c.bytes), c.ms) << c.what;
}

TEST(M4aProbe, only_the_first_moov_and_its_first_mvhd_count) {
  EXPECT_EQ(
      m4a_duration_ms(box("moov", mvhd_v0(1'000, 1) + mvhd_v0(1'000, 2)) + box("moov", mvhd_v0(1'000, 3))),
      1u);
  // A first moov without an mvhd ends the search with no value, even though the second moov holds
  // a usable one.
  EXPECT_EQ(m4a_duration_ms(box("moov", box("free", "")) + box("moov", mvhd_v0(1'000, 3))), std::nullopt);
}

TEST(M4aProbeFuzzCorpus, every_seed_keeps_the_probe_properties) {
  testing::replay_corpus(std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus",
                         [](const std::string& input) { return testing::check_m4a_probe(input); });
}

// Without this the corpus replay would pass for a probe that finds nothing.
TEST(M4aProbeFuzzCorpus, a_real_aac_file_made_by_gstreamer_has_its_duration) {
  auto bytes = test_read_seed("gstreamer_aac.m4a");
  auto ms = m4a_duration_ms(bytes);
  // Has to stop the test, since the lines below dereference the optional.
  ASSERT_TRUE(ms);
  EXPECT_GT(*ms, 50u);
  EXPECT_LT(*ms, 200u);
}

}  // namespace
}  // namespace qov
