#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bbcode/fuzz/markup_check.hpp"

namespace {

TEST(MarkupFuzzCorpus, every_seed_passes_the_fuzz_check) {
  const std::filesystem::path dir = std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus";
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(qov::testing::check_markup_reader(input), "") << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seed files in " << dir;
}

}  // namespace
