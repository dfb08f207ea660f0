/*
 * Checks the 44-byte WAV header byte by byte, the duration computed from a byte count, and the
 * saving of a recording to disk. The header fields are read back with little-endian helpers
 * instead of a cast, so the result does not depend on the host's byte order or alignment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "media/wav_file.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;

std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened first: as an int, a value of 0x80 or more would be shifted into the
  // sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

TEST(WavFile, header_of_1000_sample_bytes_holds_every_field) {
  auto h = wav_header(1000);
  EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 + 1000 = 1036.
  EXPECT_EQ(le32(&h[4]), 1036u);
  EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
  EXPECT_EQ(le32(&h[16]), 16u);
  EXPECT_EQ(le16(&h[20]), 1u);
  EXPECT_EQ(le16(&h[22]), 1u);
  EXPECT_EQ(le32(&h[24]), 48'000u);
  // 48,000 samples per second of 2 bytes each.
  EXPECT_EQ(le32(&h[28]), 96'000u);
  EXPECT_EQ(le16(&h[32]), 2u);
  EXPECT_EQ(le16(&h[34]), 16u);
  EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
  EXPECT_EQ(le32(&h[40]), 1000u);
}

TEST(WavFile, sizes_beyond_32_bits_saturate_instead_of_wrapping) {
  // Adding 36 lands exactly on the 32-bit maximum, the last size that fits.
  auto near = wav_header(4'294'967'295ull - 36);
  EXPECT_EQ(le32(&near[4]), 4'294'967'295u);
  // Here the RIFF size would wrap to 30, so it is capped, while the data size still fits and stays
  // exact.
  auto over = wav_header(4'294'967'290ull);
  EXPECT_EQ(le32(&over[4]), 4'294'967'295u);
  EXPECT_EQ(le32(&over[40]), 4'294'967'290u);
  auto huge = wav_header(~0ull);
  EXPECT_EQ(le32(&huge[4]), 4'294'967'295u);
  EXPECT_EQ(le32(&huge[40]), 4'294'967'295u);
  EXPECT_EQ(capture_duration_ms(~0ull), ~0ull / 96'000);
  // At 96 bytes per millisecond 1000 bytes are 10.4 ms, rounded down.
  EXPECT_EQ(capture_duration_ms(1000), 10u);
  EXPECT_EQ(capture_duration_ms(11'520'000), 120'000u);
}

TEST(WavFile, a_recording_is_written_whole_and_replaces_an_older_file) {
  test::TempDir dir("qov-wav");
  // The old file is longer than the new 1044 bytes, so overwriting without truncation would show
  // in the size.
  test::write_file(dir / "audio-recording-4.wav", std::string(5000, 'o'));
  std::vector<std::uint8_t> samples(1000, 0x5a);
  auto written = write_recording(dir.path(), 4, samples);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->file_name, "audio-recording-4.wav");
  EXPECT_EQ(written->path, dir.path() / "audio-recording-4.wav");
  std::string bytes = test::read_file(written->path);
  ASSERT_EQ(bytes.size(), 1044u);
  EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 1036u);
  EXPECT_EQ(bytes.substr(44), std::string(1000, 0x5a));
}

TEST(WavFile, saving_into_a_missing_folder_fails_with_a_russian_text_and_leaves_no_file) {
  test::TempDir dir("qov-wav");
  std::vector<std::uint8_t> samples(10, 1);
  auto written = write_recording(dir / "gone", 1, samples);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "нет такого файла или папки")
      << "the user reads it after \"не удалось сохранить запись: \"";
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace qov
