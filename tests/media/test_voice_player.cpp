/*
 * Tests the voice player's handle, the shared controls and the real player thread. Each play or
 * stop raises a generation counter shared between handle and thread, and a caller may pass the
 * generation it read earlier so that a request overtaken by a stop is refused. Most tests read the
 * command channel themselves and see exactly what was sent. The last two run the real thread with
 * a scripted backend and look at its shutdown and its idle behaviour.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "media/fake_backend.hpp"
#include "media/media_controls.hpp"
#include "media/voice_player.hpp"
#include "support/temp_dir.hpp"
#include "thread_wakeups.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;

VoicePlayRequest request() {
  VoicePlayRequest r;
  r.dialog_id = "chat7";
  r.file_name = "a.m4a";
  r.file_id = 3;
  r.size = 10;
  return r;
}

// A handle over a channel the test reads, without a thread behind it.
struct DetachedPlayer {
  DetachedPlayer() {
    auto [tx, rx] = make_channel<VoiceCommand>();
    commands = std::move(rx);
    generation = std::make_shared<std::atomic<std::uint64_t>>(1);
    player.emplace(std::move(tx), WorkingFolders{}, generation, std::thread());
  }
  std::vector<VoiceCommand> drain() {
    std::vector<VoiceCommand> out;
    // Takes what is queued now and never blocks, which matters because no other thread would send
    // more.
    for (auto got = commands.try_recv(); got.status == RecvStatus::Value; got = commands.try_recv())
      out.push_back(std::move(*got.value));
    return out;
  }
  Receiver<VoiceCommand> commands;
  VoiceGeneration generation;
  std::optional<VoicePlayer> player;
};

TEST(VoicePlayerHandle, request_ids_count_up_across_play_fail_and_play_local) {
  DetachedPlayer d;
  // With false as the fourth argument the expected generation is not compared, so 0 passes
  // although the counter stands at 1.
  EXPECT_EQ(player_request_play(*d.player, request(), "u1", false, 0), 1u);
  EXPECT_EQ(player_fail(*d.player, request(), "нет сессии"), 2u);
  EXPECT_EQ(player_play_local(*d.player, request(), "/r.wav"), 3u);
  // The generation read here is 4 after the three calls above; it matches, so the request goes
  // through and raises it to 5.
  EXPECT_EQ(player_request_play(*d.player, request(), "u2", true, d.generation->load()), 4u);
  auto sent = d.drain();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(std::get<VoicePlay>(sent[0]).generation, 2u);
  EXPECT_EQ(std::get<VoiceFail>(sent[1]).generation, 3u);
  EXPECT_EQ(std::get<VoicePlayLocal>(sent[2]).generation, 4u);
  EXPECT_EQ(std::get<VoicePlayLocal>(sent[2]).path, "/r.wav");
  EXPECT_EQ(std::get<VoicePlay>(sent[3]).generation, 5u);
  EXPECT_EQ(d.generation->load(), 5u);
}

TEST(VoicePlayerHandle, stale_expected_generation_returns_none_sends_nothing_and_keeps_the_counters) {
  DetachedPlayer d;
  std::uint64_t read_by_gui = d.generation->load();
  player_stop(*d.player);  // a stop between the GUI's read and the request
  // Throws away the Stop, so that the empty channel checked below speaks only for the refused
  // request.
  d.drain();
  EXPECT_EQ(player_request_play(*d.player, request(), "u", true, read_by_gui), std::nullopt);
  EXPECT_TRUE(d.drain().empty());
  EXPECT_EQ(d.generation->load(), read_by_gui + 1);
  EXPECT_EQ(d.player->last_request_id(), 0u);
}

TEST(VoicePlayerHandle, stop_raises_the_generation_before_stop_is_queued) {
  DetachedPlayer d;
  player_stop(*d.player);
  player_stop(*d.player);
  // Nobody has read the channel yet, so the counter was raised by the calls themselves, from 1 to
  // 3, while both Stops still wait in the queue.
  EXPECT_EQ(d.generation->load(), 3u);
  auto sent = d.drain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<VoiceStop>(sent[0]));
}

TEST(MediaControlsPlayer, empty_slot_does_nothing_and_reads_no_generation) {
  MediaControls controls;
  EXPECT_EQ(shared_player_generation(controls), std::nullopt);
  shared_player_stop(controls);
  shared_player_pause(controls, "d");
  shared_player_resume(controls, "d");
  shared_player_seek(controls, SeekTarget{"d", 1, 2, 3});
  shared_recorder_stop(controls);
  shared_recorder_cancel(controls);
}

TEST(MediaControlsPlayer, commands_reach_the_player_and_a_stop_voids_what_the_gui_read_before) {
  DetachedPlayer d;
  MediaControls controls;
  shared_player_set(controls, d.player->sender(), d.player->generation());
  auto before = shared_player_generation(controls);
  ASSERT_EQ(before, 1u);
  shared_player_stop(controls);
  shared_player_pause(controls, "chat7");
  shared_player_resume(controls, "chat7");
  shared_player_seek(controls, SeekTarget{"chat7", 4, 3, 1500});
  // Only the stop counts: pause, resume and seek leave the generation alone.
  EXPECT_EQ(shared_player_generation(controls), 2u);
  EXPECT_EQ(player_request_play(*d.player, request(), "u", true, *before), std::nullopt);
  auto sent = d.drain();
  // Four commands and not five, because the refused play was never sent.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<VoiceStop>(sent[0]));
  EXPECT_EQ(std::get<VoicePause>(sent[1]).dialog_id, "chat7");
  EXPECT_EQ(std::get<VoiceResume>(sent[2]).dialog_id, "chat7");
  const auto& seek = std::get<VoiceSeek>(sent[3]);
  EXPECT_EQ(seek.request_id, 4u);
  EXPECT_EQ(seek.file_id, 3);
  EXPECT_EQ(seek.position_ms, 1500u);
}

// The controls keep their own share of the generation counter, so it can be read and raised after
// the player and its receiver are gone.
TEST(MediaControlsPlayer, sends_to_an_ended_player_are_dropped_quietly) {
  MediaControls controls;
  {
    DetachedPlayer d;
    shared_player_set(controls, d.player->sender(), d.player->generation());
  }
  shared_player_stop(controls);
  shared_player_seek(controls, SeekTarget{});
  EXPECT_EQ(shared_player_generation(controls), 3u);  // the handle's own stop, then this one
}

// The real thread with a scripted backend: dropping the handle while a file plays reports Ended,
// ends the thread and leaves neither the session folder nor voice-tmp behind.
TEST(VoicePlayerThread, dropping_the_handle_while_playing_ends_it_and_removes_the_folders) {
  test::TempDir base("qov-voice-base");
  auto backend = std::make_shared<test::BackendScript>();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<PlaybackEvent> events;
  // Runs on the player thread, so the mutex guards the vector against the test's own reads.
  auto on_event = [&](PlaybackEvent e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
    cv.notify_all();
  };
  fs::path session;
  {
    VoicePlayer player = start_voice_player_thread(
        base.path(), on_event, test::fake_factory(backend),
        [](std::string_view, std::uint64_t) -> std::expected<std::string, std::string> { return "bytes"; });
    session = player.session_folder();
    EXPECT_TRUE(fs::is_directory(session));
    EXPECT_TRUE(fs::exists(session / "session.lock"));
    EXPECT_EQ(session.parent_path(), base.path() / "voice-tmp");
    ASSERT_EQ(player_request_play(player, request(), "https://p/f", false, 0), 1u);
    // Declared after the player and therefore released before it is destroyed. The shutdown posts
    // its Ended event through the callback, which needs this mutex, and would wait forever if it
    // were still held.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return !events.empty() && events.back().state == PlaybackState::Playing;
    }));
    // The poll after Play has run: the thread now waits for the next command, which is the Stop of
    // the release.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline keeps a backend that is never asked for its state from hanging the test.
    while (backend->state_calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().state, PlaybackState::Ended);
  // The backend object has to be gone too, not just silent.
  EXPECT_EQ(backend->alive, 0);
  EXPECT_FALSE(fs::exists(session));
  EXPECT_FALSE(fs::exists(base.path() / "voice-tmp"));
}

// With nothing playing the thread has nothing to look at: it sleeps until a command comes, and an idle
// client with a dialog open does not wake it ten times a second.
TEST(VoicePlayerThread, with_nothing_playing_the_thread_sleeps_until_a_command) {
  test::TempDir base("qov-voice-base");
  VoicePlayer player = start_voice_player_thread(
      base.path(), [](PlaybackEvent) {}, test::fake_factory(std::make_shared<test::BackendScript>()),
      [](std::string_view, std::uint64_t) -> std::expected<std::string, std::string> { return "bytes"; });
  // Polling every 100 ms would show about seven wakeups here, well over the one that is allowed.
  const std::optional<long> woke = test::wakeups_over("qov-voice", std::chrono::milliseconds(700));
  ASSERT_TRUE(woke) << "no thread named qov-voice";
  EXPECT_LE(*woke, 1);
}

}  // namespace
}  // namespace qov
