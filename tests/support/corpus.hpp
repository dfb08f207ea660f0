#pragma once
// Replays a committed fuzz seed corpus through the same check the fuzz target runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qov::testing {

// `check` returns an empty text when the input keeps every property, else what broke.
template <typename Check>
void replay_corpus(const std::filesystem::path& dir, Check check) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(check(input), "") << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seed files in " << dir;
}

}  // namespace qov::testing
