/*
 * Downloads voice files from a local fake portal and checks the bytes or the exact error text. A
 * test registers a body under a path and then fetches it through the helper, which points the HTTP
 * client at the portal's own certificate file. The portal must have started before anything else,
 * so SetUp stops the test if it did not.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/voice_fetch.hpp"
#include "support/fake_portal.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::ScriptedReply;

class VoiceFetch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(portal.ok()) << portal.error(); }
  std::expected<std::string, std::string> fetch(const std::string& path, std::uint64_t limit = 26'214'400) {
    HttpAgentOptions options;
    options.ca_file = portal.ca_file();
    return fetch_voice_file(portal.base_url(), portal.base_url() + path, limit, options);
  }
  void serve(const std::string& path, std::string body) {
    portal.route("GET", path, [body = std::move(body)](const test::RecordedRequest&) {
      return ScriptedReply::text(200, body, "audio/mp4");
    });
  }
  FakePortal portal;
};

TEST_F(VoiceFetch, the_file_comes_back_whole) {
  serve("/disk/note.m4a", std::string(70'000, 'a'));
  auto bytes = fetch("/disk/note.m4a");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), 70'000u);
}

TEST_F(VoiceFetch, a_file_over_the_limit_names_the_limit_in_mebibytes) {
  // One byte over the default limit of 25 × 1,048,576.
  serve("/big", std::string(26'214'401, 'a'));
  EXPECT_EQ(fetch("/big").error(), "аудио больше 25 МБ (лимит R4/R8)");
  serve("/edge", std::string(2'097'152, 'a'));
  // A file of exactly the limit is accepted. With the limit one byte lower it is refused, and the
  // text says 1 because the limit is rounded down to whole mebibytes.
  EXPECT_TRUE(fetch("/edge", 2'097'152));
  EXPECT_EQ(fetch("/edge", 2'097'151).error(), "аудио больше 1 МБ (лимит R4/R8)");
}

TEST_F(VoiceFetch, empty_refused_and_failed_downloads_have_their_texts) {
  serve("/empty", "");
  EXPECT_EQ(fetch("/empty").error(), "пустой аудиофайл");
  HttpAgentOptions options;
  options.ca_file = portal.ca_file();
  // Calls the function directly because the helper would put the portal's address before the path.
  EXPECT_EQ(fetch_voice_file(portal.base_url(), "https://elsewhere.example/x", 100, options).error(),
            "недоверенный хост");
  EXPECT_FALSE(fetch("/missing"));  // 404: the download's own status text
}

}  // namespace
}  // namespace qov
