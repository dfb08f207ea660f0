// The real worker thread: its end by Shutdown or by the last sender going, and the order of a command
// sent during a round.
#include <gtest/gtest.h>

#include <future>

#include "support/worker_harness.hpp"
#include "worker/worker_thread.hpp"

namespace qov::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits (real time) until the sink holds an event of type T; returns everything drained meanwhile.
template <class T>
std::vector<WorkerEvent> wait_for_event(RecordingSink& sink, std::vector<WorkerEvent>& seen,
                                        seconds limit = seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : sink.drain()) seen.push_back(std::move(e));
    if (find_event<T>(seen)) return seen;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return seen;
}

bool joins_within(std::thread& thread, seconds limit) {
  auto done = std::async(std::launch::async, [&] { thread.join(); });
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(WorkerThread, ShutdownEndsTheThreadAndReleasesTheMediaThreads) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  WorkerHandle worker = spawn_worker(h.config(h.tokens()));
  std::vector<WorkerEvent> seen;
  wait_for_event<ev::ChatsLoaded>(*h.sink, seen);
  ASSERT_TRUE(find_event<ev::ChatsLoaded>(seen));
  ASSERT_TRUE(worker.commands.send(cmd::Shutdown{}));
  ASSERT_TRUE(joins_within(worker.thread, seconds(5)));
  EXPECT_EQ(h.media->voice_started, 1);
  EXPECT_EQ(h.media->voice_released, 1);
  EXPECT_EQ(h.media->recorder_released, 1);
  EXPECT_EQ(h.notes->states_released, 1);
}

TEST(WorkerThread, LastSenderGoneEndsTheThreadLikeShutdown) {
  WorkerHarness h;
  WorkerHandle worker = spawn_worker(h.config());
  worker.commands = Sender<WorkerCommand>();
  ASSERT_TRUE(joins_within(worker.thread, seconds(5)));
  EXPECT_EQ(h.media->recorder_released, 1);
  EXPECT_TRUE(h.sink->drain().empty()) << "no stored session: nothing is posted";
}

TEST(WorkerThread, CommandSentDuringARoundIsServedAtOnceAndTheRoundRunsAgainAfterIt) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  // The first round's full chat-list read is slow; ResyncAll arrives while it runs.
  h.portal.script("im.recent.list",
                  ScriptedReply::result(recent_list_json({})).with_delay(milliseconds(300)));
  WorkerHandle worker = spawn_worker(h.config(h.tokens()));
  ASSERT_TRUE(h.portal.wait_for_requests(2, seconds(10)));  // im.user.get, then im.recent.list
  ASSERT_TRUE(worker.commands.send(cmd::ResyncAll{}));
  std::vector<WorkerEvent> seen;
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (events_of<ev::ChatsLoaded>(seen).empty() && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : h.sink->drain()) seen.push_back(std::move(e));
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(events_of<ev::ChatsLoaded>(seen).size(), 1u) << "the round that gave way posted nothing";
  auto lists = h.portal.requests_for("im.recent.list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_LT(lists[1].at - lists[0].at, milliseconds(300)) << "the command did not wait for the round";
  ASSERT_TRUE(worker.commands.send(cmd::Shutdown{}));
  ASSERT_TRUE(joins_within(worker.thread, seconds(5)));
}

TEST(WorkerThread, PreviewsWaitForTheCommandsQueuedBehindThem) {
  WorkerHarness h;
  h.script_user();
  h.quiet_portal();
  // The start's chat-list read is slow; three previews and a ResyncAll arrive while it runs.
  h.portal.script("im.recent.list",
                  ScriptedReply::result(recent_list_json({})).with_delay(milliseconds(300)));
  WorkerHandle worker = spawn_worker(h.config(h.tokens()));
  ASSERT_TRUE(h.portal.wait_for_requests(2, seconds(10)));
  for (std::int64_t id : {1, 2, 3}) ASSERT_TRUE(worker.commands.send(cmd::DownloadFile{"a.png", id, false}));
  ASSERT_TRUE(worker.commands.send(cmd::ResyncAll{}));
  std::vector<WorkerEvent> seen;
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (events_of<ev::ImagePreviewFailed>(seen).size() < 3 && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : h.sink->drain()) seen.push_back(std::move(e));
    std::this_thread::sleep_for(milliseconds(5));
  }
  std::vector<std::string> order;
  for (const WorkerEvent& e : seen) {
    if (std::holds_alternative<ev::ChatsLoaded>(e)) order.push_back("chats");
    if (const auto* f = std::get_if<ev::ImagePreviewFailed>(&e)) order.push_back(std::to_string(f->file_id));
  }
  // The start's round gives way to the commands; ResyncAll's round, then the previews (no file links
  // are scripted: all fail).
  EXPECT_EQ(order, (std::vector<std::string>{"chats", "1", "2", "3"}));
  ASSERT_TRUE(worker.commands.send(cmd::Shutdown{}));
  ASSERT_TRUE(joins_within(worker.thread, seconds(5)));
}

}  // namespace
}  // namespace qov::test
