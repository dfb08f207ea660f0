/*
 * Checks the record of how long a process took to its first view, written to a marker file as
 * whole microseconds. A test stores a process start and a marker path in a FirstFrameRecord, hands
 * on_view made-up instants instead of reading a clock, then compares the raw bytes of the file.
 * The first on_view that finds a path uses the record up, even if the file could not be written;
 * calls before a path is known leave it available.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.hpp"
#include "views/first_frame_record.hpp"

using namespace qov;
using namespace std::chrono_literals;

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const FirstFrameRecord::Instant kStart{std::chrono::seconds(1000)};

}  // namespace

TEST(FirstFrameRecord,
     first_view_replaces_an_existing_file_with_the_digits_alone_and_later_views_write_nothing) {
  test::TempDir dir;
  auto marker = dir.path() / "first-frame.txt";
  std::ofstream(marker) << "old content\nsecond line\n";
  FirstFrameRecord record;
  record.store_process_start(kStart);
  record.store_marker_path(marker);
  // 75'123'456 ns is 75123.456 µs; the fraction is dropped, and no line end follows the digits.
  EXPECT_TRUE(record.on_view(kStart + 75'123'456ns));
  EXPECT_EQ(read_all(marker), "75123");
  EXPECT_FALSE(record.on_view(kStart + 2s));
  EXPECT_EQ(read_all(marker), "75123");
}

TEST(FirstFrameRecord, no_marker_path_creates_no_file_on_any_frame) {
  test::TempDir dir;
  FirstFrameRecord record;
  record.store_process_start(kStart);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(record.on_view(kStart + 1s));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A path stored later still gets the one record.
  record.store_marker_path(dir.path() / "m");
  EXPECT_TRUE(record.on_view(kStart + 1s));
  EXPECT_EQ(read_all(dir.path() / "m"), "1000000");
}

TEST(FirstFrameRecord, unwritable_marker_is_ignored_and_not_retried) {
  test::TempDir dir;
  auto marker = dir.path() / "missing-folder" / "m";
  FirstFrameRecord record;
  record.store_marker_path(marker);
  // True means that the one attempt was made, not that a file exists, so creating the folder
  // afterwards brings no second try.
  EXPECT_TRUE(record.on_view(kStart));
  std::filesystem::create_directory(dir.path() / "missing-folder");
  EXPECT_FALSE(record.on_view(kStart));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(FirstFrameRecord, unknown_start_or_clock_going_back_gives_zero_and_slots_are_set_once) {
  test::TempDir dir;
  FirstFrameRecord unknown_start;
  unknown_start.store_marker_path(dir.path() / "a");
  EXPECT_FALSE(unknown_start.store_marker_path(dir.path() / "b"));
  unknown_start.on_view(kStart);
  EXPECT_EQ(read_all(dir.path() / "a"), "0");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b"));

  FirstFrameRecord backwards;
  backwards.store_process_start(kStart);
  // Had this earlier start been taken, the view below would come 3595 s after it and give
  // 3595000000 instead of 0.
  EXPECT_FALSE(backwards.store_process_start(kStart - 1h));
  backwards.store_marker_path(dir.path() / "c");
  backwards.on_view(kStart - 5s);
  EXPECT_EQ(read_all(dir.path() / "c"), "0");
  EXPECT_EQ(whole_microseconds(1999ns), 1u);
}
