/*
 * Replays the stored fuzz inputs through the reader checks as an ordinary test, and pins which
 * seeds the readers must accept or reject.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "api/fuzz/reader_check.hpp"
#include "support/corpus.hpp"

namespace {

// The callback returns an empty string for a seed that passes, otherwise the failure text.
TEST(ApiReaderFuzzCorpus, every_seed_keeps_the_reader_properties) {
  qov::testing::replay_corpus(
      std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus",
      [](const std::string& input) { return qov::testing::check_api_readers(input); });
}

}  // namespace

#include "api/records_json.hpp"

namespace {

// Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty string.
std::string seed(const char* name) {
  std::ifstream in(std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without this the round-trip property would hold trivially for a reader that rejects everything.
TEST(ApiReaderFuzzCorpus, stored_form_seeds_are_accepted_and_broken_ones_rejected) {
  EXPECT_TRUE(qov::chat_from_json(seed("chat.json")));
  EXPECT_TRUE(qov::folder_page_from_json(seed("folder_page.json")));
  EXPECT_TRUE(qov::files_from_json(seed("files.json")));
  EXPECT_TRUE(qov::reactions_from_json(seed("reactions.json")));
  EXPECT_TRUE(qov::forward_info_from_json(seed("forward.json")));
  // These go to readers that accepted another seed above, so the refusal comes from the input.
  EXPECT_FALSE(qov::forward_info_from_json(seed("duplicate_key.json")));
  EXPECT_FALSE(qov::chat_from_json(seed("trailing_text.json")));
}

}  // namespace
