/*
 * Replays the stored fuzz corpus through the fuzzer's own check, so an ordinary gtest run covers
 * those inputs without libFuzzer.
 */
#include <gtest/gtest.h>

#include "bbcode/fuzz/markup_check.hpp"
#include "support/corpus.hpp"

namespace {

TEST(MarkupFuzzCorpus, every_seed_passes_the_fuzz_check) {
  qov::testing::replay_corpus(
      std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus",
      [](const std::string& input) { return qov::testing::check_markup_reader(input); });
}

}  // namespace
