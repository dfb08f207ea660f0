// The first-frame record of the application view: the marker path the start of the GUI stored is written
// once, by the first view call, with the digits alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/marker_slot.hpp"
#include "support/temp_dir.hpp"
#include "views/app_views.hpp"
#include "views/first_frame_record.hpp"

namespace qov::views {
namespace {

TEST(AppViewMarker, first_view_writes_the_marker_once_and_later_views_leave_it) {
  test::TempDir dir;
  const auto marker = dir.path() / "first-frame.txt";
  std::ofstream(marker) << "old\n";
  first_frame_record().store_process_start(std::chrono::steady_clock::now());
  ASSERT_TRUE(set_marker_path_once(marker.string()));
  App app;
  app_view(app);
  std::string first;
  {
    std::ifstream in(marker, std::ios::binary);
    first.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos) << first;
  std::filesystem::remove(marker);
  app_view(app);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace qov::views
