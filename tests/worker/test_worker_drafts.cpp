/*
 * Sends a started worker draft commands stamped with its session and checks the outcome twice:
 * straight from the cache through load_drafts, then through the event that answers LoadDrafts.
 */
#include <gtest/gtest.h>

#include "cache/drafts.hpp"
#include "support/worker_harness.hpp"

namespace qov {
namespace {

using test::events_of;
using test::WorkerHarness;

TEST(WorkerDrafts, unsent_texts_are_written_to_the_accounts_cache_and_read_back_for_the_session) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  h.start(h.tokens());
  const SessionStamp stamp = h.stamp();
  (void)h.events();
  // The four-byte UTF-8 characters must survive the round trip unchanged.
  h.dispatch(cmd::SaveDraft{"chat5", "черновик 😀👍 𝐀 𠀀", stamp.uuid, stamp.user_id});
  h.dispatch(cmd::SaveDraft{"chat6", "уйдёт", stamp.uuid, stamp.user_id});
  // An empty text removes the draft saved just before, so chat6 is absent from the map below.
  h.dispatch(cmd::SaveDraft{"chat6", "", stamp.uuid, stamp.user_id});
  h.dispatch(cmd::SaveDraft{"chat7", "другой сессии", "old-session", stamp.user_id});
  auto stored = load_drafts(h.cache());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (std::map<std::string, std::string>{{"chat5", "черновик 😀👍 𝐀 𠀀"}}));

  h.dispatch(cmd::LoadDrafts{stamp.uuid, stamp.user_id});
  const auto loaded = events_of<ev::DraftsLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], (ev::DraftsLoaded{{{"chat5", "черновик 😀👍 𝐀 𠀀"}}, stamp.uuid, stamp.user_id}));
  // A stale uuid gets no event at all, not an empty map.
  h.dispatch(cmd::LoadDrafts{"old-session", stamp.user_id});
  EXPECT_TRUE(events_of<ev::DraftsLoaded>(h.events()).empty());
}

}  // namespace
}  // namespace qov
