/*
 * Drives VoiceThread directly on the test's own thread: each test scripts the fake backend and the
 * fetch callback, passes a command to handle() or calls poll(), then checks the reported events,
 * the backend's record and the files in a temporary folder. The script has to be set before
 * play(), since download, open and start all happen inside that one call. Time moves only through
 * the manual clock. A shared generation counter decides whether a command or a running playback is
 * still current. The table test near the middle covers safe_voice_file_name by itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/fake_backend.hpp"
#include "media/voice_file_name.hpp"
#include "media/voice_thread.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::BackendScript;

// The 4000 ms given here differs from the durations the tests script elsewhere, so an expected
// 4000 shows that the request's own value was used.
VoicePlayRequest request(std::string name = "note.m4a", std::uint64_t size = 1000) {
  VoicePlayRequest r;
  r.duration_ms = 4000;
  r.dialog_id = "chat7";
  r.file_name = std::move(name);
  r.file_id = 55;
  r.size = size;
  return r;
}

// The callbacks given to the thread capture this and write into the other members. Members are
// built in the order of their declaration and destroyed in reverse, so thread must stay the last
// one: otherwise it could reach events or fetched outside their lifetime.
class VoiceThreadTest : public ::testing::Test {
 public:
  VoiceThreadTest()
      : backend(std::make_shared<BackendScript>()),
        generation(std::make_shared<std::atomic<std::uint64_t>>(1)),
        thread(VoiceThreadContext{
            dir.path(), [this](PlaybackEvent e) { events.push_back(std::move(e)); },
            test::fake_factory(backend),
            [this](std::string_view url, std::uint64_t limit) -> std::expected<std::string, std::string> {
              fetched.emplace_back(url);
              fetch_limit = limit;
              // Runs before either result is returned, so a test can raise the generation during
              // the download for both a failing and a successful fetch.
              if (on_fetch) on_fetch();
              if (fetch_error) return std::unexpected(*fetch_error);
              return fetch_bytes;
            },
            generation, &clock}) {}

  // A Play command with the current generation.
  VoiceThread::After play(VoicePlayRequest r = request(), std::uint64_t request_id = 7) {
    // The counter is read at the moment of the call, so the command is current even after earlier
    // steps of the same test have raised the generation.
    return thread.handle(VoicePlay{std::move(r), "https://portal/file", request_id, generation->load()});
  }
  std::size_t session_files() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
    return n;
  }
  std::vector<PlaybackState> states() const {
    std::vector<PlaybackState> out;
    for (const auto& e : events) out.push_back(e.state);
    return out;
  }

  test::TempDir dir{"qov-voice"};
  std::shared_ptr<BackendScript> backend;
  VoiceGeneration generation;
  ManualClock clock;
  std::vector<PlaybackEvent> events;
  std::vector<std::string> fetched;
  std::uint64_t fetch_limit = 0;
  std::string fetch_bytes = "audio-bytes";
  std::optional<std::string> fetch_error;
  std::function<void()> on_fetch;
  VoiceThread thread;
};

TEST_F(VoiceThreadTest, play_reports_preparing_then_playing_and_writes_the_file_under_its_request_id) {
  // The backend's 3210 ms has to win over the request's 4000 ms once the file is open.
  backend->open_duration = 3210;
  EXPECT_EQ(play(), VoiceThread::After::Poll);
  ASSERT_EQ(states(), (std::vector{PlaybackState::Preparing, PlaybackState::Playing}));
  EXPECT_EQ(events[0].duration_ms, 4000u);  // the request's own duration while preparing
  EXPECT_EQ(events[1].duration_ms, 3210u);
  EXPECT_EQ(events[1].request_id, 7u);
  EXPECT_EQ(events[1].file_id, 55);
  EXPECT_EQ(events[1].dialog_id, "chat7");
  EXPECT_EQ(events[1].file_name, "note.m4a");
  // 25 * 1024 * 1024 = 26,214,400 bytes. The fetch gets this fixed limit, not the 1000 bytes the
  // request announces.
  EXPECT_EQ(fetch_limit, 26'214'400u);
  EXPECT_EQ(backend->opened, dir.path() / "7-note.m4a");
  EXPECT_EQ(test::read_file(dir.path() / "7-note.m4a"), "audio-bytes");
}

TEST_F(VoiceThreadTest, a_downloaded_voice_note_is_readable_by_its_user_only_whatever_the_umask) {
  // A mask of 022 would leave group and others the read bit on a file created with the usual 0666,
  // giving 0644. The check therefore passes only if the mode is narrowed explicitly. The mask
  // belongs to the whole process, so it is restored straight after the play.
  const mode_t old = ::umask(022);
  play();
  ::umask(old);
  EXPECT_EQ(fs::status(dir.path() / "7-note.m4a").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(VoiceThreadTest, duration_comes_from_open_then_the_probe_then_the_request) {
  // An m4a with a movie header of 2.5 s, as the probe reads it.
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The box is 4 (size) + 4 (type) + 1 (version 0) + 11 (flags and two times) + 4 (time scale) + 4
  // (duration) = 28 bytes, which is the size it declares. 2500 units at 1000 per second make 2.5
  // s, or 2500 ms. The enclosing moov adds its own 8-byte header, 36 in all.
  std::string mvhd =
      be32(28) + "mvhd" + std::string(1, '\0') + std::string(11, '\0') + be32(1000) + be32(2500);
  fetch_bytes = be32(8 + static_cast<std::uint32_t>(mvhd.size())) + "moov" + mvhd;
  play();
  EXPECT_EQ(events.back().duration_ms, 2500u);

  events.clear();
  // Without a movie header the probe finds nothing, which leaves the request's 4000 ms as the last
  // source.
  fetch_bytes = "not an mp4";
  play(request(), 8);
  EXPECT_EQ(events.back().duration_ms, 4000u);
}

TEST_F(VoiceThreadTest, oversized_request_fails_at_once_without_preparing_or_download) {
  // One byte over the limit. The announced size alone is enough to refuse, so the fetch callback
  // is never reached.
  play(request("big.m4a", 26'214'401));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, PlaybackState::Failed);
  EXPECT_EQ(events[0].error, "аудио больше 25 МБ (лимит R4/R8)");
  EXPECT_EQ(events[0].position_ms, 0u);
  EXPECT_TRUE(fetched.empty());

  events.clear();
  // Exactly 26,214,400 bytes still plays: the limit is inclusive.
  play(request("edge.m4a", 26'214'400));
  EXPECT_EQ(states(), (std::vector{PlaybackState::Preparing, PlaybackState::Playing}));
}

TEST_F(VoiceThreadTest, stale_play_is_dropped_without_any_report) {
  // The counter starts at 1, so this command carries generation 0 and no longer matches.
  thread.handle(VoicePlay{request(), "u", 1, generation->load() - 1});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fetched.empty());
}

TEST_F(VoiceThreadTest, current_playback_gone_stale_is_closed_silently_by_the_poll) {
  play();
  events.clear();
  // The playback was started under generation 1 and the counter now says 2. Nothing happens until
  // poll() compares them; the file and the backend then go without an Ended event.
  generation->fetch_add(1);
  thread.poll();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(thread.has_playback());
  EXPECT_EQ(backend->alive, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "7-note.m4a"));
}

// Every step that can take time is followed by a check: a generation raised during it leaves
// nothing after Preparing, no file and no backend.
TEST_F(VoiceThreadTest, generation_raised_during_a_step_voids_the_request) {
  struct Case {
    const char* step;
    std::function<void(VoiceThreadTest&)> arm;
  };
  // The two failing cases show that an outdated error is swallowed too: the step fails and the
  // generation moves during it, and no Failed may follow Preparing.
  const std::vector<Case> cases = {
      {"download", [](VoiceThreadTest& t) { t.on_fetch = [&t] { t.generation->fetch_add(1); }; }},
      {"open", [](VoiceThreadTest& t) { t.backend->on_open = [&t] { t.generation->fetch_add(1); }; }},
      {"start", [](VoiceThreadTest& t) { t.backend->on_play = [&t] { t.generation->fetch_add(1); }; }},
      {"failed download",
       [](VoiceThreadTest& t) {
         t.fetch_error = "сетевая ошибка";
         t.on_fetch = [&t] { t.generation->fetch_add(1); };
       }},
      {"failed open",
       [](VoiceThreadTest& t) {
         t.backend->open_error = "broken";
         t.backend->on_open = [&t] { t.generation->fetch_add(1); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // All cases share one fixture, so every hook and error is cleared before the next one is
    // armed. The generation is left to climb, which is harmless because play() reads it afresh.
    events.clear();
    on_fetch = nullptr;
    fetch_error.reset();
    backend->on_open = nullptr;
    backend->on_play = nullptr;
    backend->open_error.reset();
    c.arm(*this);
    play();
    EXPECT_EQ(states(), std::vector{PlaybackState::Preparing});
    EXPECT_FALSE(thread.has_playback());
    EXPECT_EQ(backend->alive, 0);
    EXPECT_EQ(session_files(), 0u);
  }
}

TEST_F(VoiceThreadTest, failures_on_the_way_report_their_texts_and_leave_no_file) {
  // The three parts fail one stage later each time: download, open, start. Each clears the
  // previous error first, because an earlier stage that still failed would hide the later one.
  fetch_error = "пустой аудиофайл";
  play();
  EXPECT_EQ(events.back().state, PlaybackState::Failed);
  EXPECT_EQ(events.back().error, "пустой аудиофайл");
  EXPECT_EQ(events.back().duration_ms, 4000u);

  fetch_error.reset();
  backend->open_error = "GStreamer: could not open";
  play();
  EXPECT_EQ(events.back().error, "GStreamer: could not open");
  EXPECT_EQ(backend->alive, 0);

  backend->open_error.reset();
  backend->play_error = "плеер не открыт";
  play();
  EXPECT_EQ(events.back().error, "плеер не открыт");
  // When the start fails the backend is already open, so it has to be stopped before it is
  // destroyed.
  EXPECT_EQ(backend->calls.back(), "stop");
  EXPECT_EQ(backend->alive, 0);
  EXPECT_EQ(session_files(), 0u);
}

TEST_F(VoiceThreadTest, unwritable_session_folder_reports_the_temporary_file_text) {
  // With the folder gone the download still succeeds, and the failure comes from writing its
  // bytes. Only the prefix is compared because the rest is the system's reason.
  fs::remove_all(dir.path());
  play();
  ASSERT_EQ(events.back().state, PlaybackState::Failed);
  EXPECT_TRUE(events.back().error->starts_with("временный файл: ")) << *events.back().error;
  fs::create_directories(dir.path());
}

TEST(VoiceFileName, only_the_last_part_and_safe_characters_stay) {
  struct Case {
    std::string in, out;
  };
  // Five Cyrillic letters give five underscores although they take ten bytes in UTF-8, while a
  // lone invalid byte gives one. A leading dot goes in ".ogg" but stays in "  ..a  ", where spaces
  // precede it: dots are stripped before spaces are trimmed. Names with nothing left become
  // audio.bin. The literal after \xff is split because "b" would otherwise be read as another hex
  // digit.
  const std::vector<Case> cases = {
      {"../../x/Голос 1.m4a", "_____ 1.m4a"},
      {"dir\\sub\\a(1)-b_c.ogg", "a(1)-b_c.ogg"},
      {".ogg", "ogg"},
      {"....", "audio.bin"},
      {"   ", "audio.bin"},
      {"", "audio.bin"},
      {"x/", "audio.bin"},
      {"a\xff"
       "b",
       "a_b"},
      {"  ..a  ", "..a"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {"a;b:c*d?.mp3", "a_b_c_d_.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_voice_file_name(c.in), c.out) << c.in;
}

TEST_F(VoiceThreadTest,
       the_local_file_is_the_request_id_and_the_last_path_part_with_cyrillic_letters_replaced) {
  // The id in front keeps downloads of equally named files apart.
  play(request("../../x/Голос 1.m4a"), 7);
  EXPECT_EQ(backend->opened.filename(), "7-_____ 1.m4a");
}

TEST_F(VoiceThreadTest, a_backend_still_stopped_gets_one_and_a_half_seconds_to_start) {
  backend->state = BackendState::Stopped;
  play();
  events.clear();
  // The backend has never been seen playing, so Stopped may still mean that it is starting. 1499
  // ms is within the grace period; the next millisecond reaches 1500 and ends the playback.
  clock.advance(milliseconds(1499));
  thread.poll();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(thread.has_playback());
  clock.advance(milliseconds(1));
  thread.poll();
  ASSERT_EQ(states(), std::vector{PlaybackState::Ended});
  EXPECT_FALSE(thread.has_playback());
}

TEST_F(VoiceThreadTest, once_played_a_stopped_backend_ends_the_playback_at_the_next_poll) {
  play();
  backend->position = 900;
  // This poll is what lifts the grace period. The clock does not move in this test, so without it
  // the Stopped below would be taken for a slow start.
  thread.poll();  // Playing seen
  events.clear();
  backend->state = BackendState::Stopped;
  thread.poll();
  ASSERT_EQ(states(), std::vector{PlaybackState::Ended});
  EXPECT_EQ(events[0].position_ms, 900u);
  EXPECT_FALSE(fs::exists(dir.path() / "7-note.m4a"));
}

TEST_F(VoiceThreadTest, backend_error_fails_the_playback) {
  play();
  events.clear();
  backend->state = BackendState::Error;
  thread.poll();
  ASSERT_EQ(states(), std::vector{PlaybackState::Failed});
  EXPECT_EQ(events[0].error, "ошибка воспроизведения аудио");
  EXPECT_EQ(events[0].position_ms, 0u);
}

TEST_F(VoiceThreadTest, positions_are_reported_at_most_every_250_ms_and_only_when_changed) {
  backend->duration = 9000;
  play();
  events.clear();
  backend->position = 100;
  // 249 ms after the start a changed position is still held back; at 250 ms it is reported.
  clock.advance(milliseconds(249));
  thread.poll();
  EXPECT_TRUE(events.empty());
  clock.advance(milliseconds(1));
  thread.poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].position_ms, 100u);
  EXPECT_EQ(events[0].duration_ms, 9000u);  // the backend's duration replaces the known one
  // Far more than 250 ms pass here, but the position is still 100, so no second event is due.
  clock.advance(milliseconds(1000));
  thread.poll();
  EXPECT_EQ(events.size(), 1u);  // same position
}

TEST_F(VoiceThreadTest, stop_reports_ended_with_the_position_and_deletes_the_download) {
  // With nothing playing, a stop is a silent no-op and returns a different follow-up than a stop
  // that really ended something.
  EXPECT_EQ(thread.handle(VoiceStop{}), VoiceThread::After::NextTurn);
  EXPECT_TRUE(events.empty());
  play();
  events.clear();
  backend->position = 1234;
  EXPECT_EQ(thread.handle(VoiceStop{}), VoiceThread::After::Poll);
  ASSERT_EQ(states(), std::vector{PlaybackState::Ended});
  EXPECT_EQ(events[0].position_ms, 1234u);
  EXPECT_FALSE(fs::exists(dir.path() / "7-note.m4a"));
  EXPECT_EQ(backend->alive, 0);
}

TEST_F(VoiceThreadTest, pause_and_resume_only_for_the_playback_dialog_and_state) {
  play();
  events.clear();
  // Neither command may act: the first names another dialog, the second finds the playback running
  // instead of paused.
  thread.handle(VoicePause{"other"});
  thread.handle(VoiceResume{"chat7"});  // not paused
  EXPECT_TRUE(events.empty());
  backend->position = 500;
  thread.handle(VoicePause{"chat7"});
  ASSERT_EQ(states(), std::vector{PlaybackState::Paused});
  EXPECT_EQ(events[0].position_ms, 500u);
  thread.handle(VoiceResume{"chat7"});
  EXPECT_EQ(events.back().state, PlaybackState::Playing);
}

TEST_F(VoiceThreadTest, failed_pause_finishes_the_playback_with_the_backend_text_and_position) {
  play();
  events.clear();
  // A failed pause is final and closes the playback, unlike a failed seek, which leaves it
  // running.
  backend->pause_error = "IMFMediaPlayer::Pause: 0x80004005";
  backend->position = 640;
  thread.handle(VoicePause{"chat7"});
  ASSERT_EQ(states(), std::vector{PlaybackState::Failed});
  EXPECT_EQ(events[0].error, "IMFMediaPlayer::Pause: 0x80004005");
  EXPECT_EQ(events[0].position_ms, 640u);
  EXPECT_FALSE(thread.has_playback());
}

TEST_F(VoiceThreadTest, seek_is_clamped_to_the_duration_and_needs_a_matching_known_playback) {
  backend->open_duration = 3000;
  play();
  events.clear();
  // 99,999 lies beyond the 3000 ms known from open, so the backend is asked for 3000.
  thread.handle(VoiceSeek{"chat7", 7, 55, 99'999});
  ASSERT_EQ(backend->seeks, std::vector<std::uint64_t>{3000});
  EXPECT_EQ(events.back().position_ms, 3000u);
  EXPECT_EQ(events.back().state, PlaybackState::Playing);

  // Each of these differs from the playback in exactly one of the three identifiers, which shows
  // that all three are compared.
  thread.handle(VoiceSeek{"chat7", 8, 55, 10});  // another request
  thread.handle(VoiceSeek{"other", 7, 55, 10});  // another dialog
  thread.handle(VoiceSeek{"chat7", 7, 56, 10});  // another file
  EXPECT_EQ(backend->seeks.size(), 1u);

  // After the failed seek to 10 the event still carries 3000, the last position that was reached,
  // and the playback goes on.
  backend->seek_error = "GStreamer: перемотка не удалась";
  thread.handle(VoiceSeek{"chat7", 7, 55, 10});
  EXPECT_EQ(events.back().error, "Не удалось перемотать аудио: GStreamer: перемотка не удалась");
  EXPECT_EQ(events.back().position_ms, 3000u);
  EXPECT_TRUE(thread.has_playback());
}

TEST_F(VoiceThreadTest, seek_on_unknown_duration_is_ignored) {
  VoicePlayRequest r = request();
  // The request, the backend and the probe all give no duration, so it is reported as 0. There is
  // then no upper bound to clamp a seek to, and the backend is not asked.
  r.duration_ms.reset();
  fetch_bytes = "x";
  play(r);
  ASSERT_EQ(events.back().duration_ms, 0u);
  thread.handle(VoiceSeek{"chat7", 7, 55, 10});
  EXPECT_TRUE(backend->seeks.empty());
}

TEST_F(VoiceThreadTest, play_local_plays_the_file_in_place_and_never_deletes_it) {
  test::write_file(dir.path() / "rec.wav", "wav");
  thread.handle(VoicePlayLocal{request("audio-recording-1.wav"), (dir.path() / "rec.wav").string(), 3,
                               generation->load()});
  EXPECT_EQ(states(), (std::vector{PlaybackState::Preparing, PlaybackState::Playing}));
  // The backend opens the given path itself, not a copy under a request id. The file belongs to
  // the caller, so stopping must leave it, whereas a download is deleted.
  EXPECT_EQ(backend->opened, dir.path() / "rec.wav");
  thread.handle(VoiceStop{});
  EXPECT_TRUE(fs::exists(dir.path() / "rec.wav"));
}

TEST_F(VoiceThreadTest, play_local_of_a_missing_file_a_folder_or_a_link_fails) {
  fs::create_directories(dir.path() / "folder");
  test::write_file(dir.path() / "real.wav", "wav");
  // The link points to an existing regular file, so a check that followed links would accept it.
  // It has to fail for being a link.
  fs::create_symlink(dir.path() / "real.wav", dir.path() / "link.wav");
  for (const char* name : {"missing.wav", "folder", "link.wav"}) {
    SCOPED_TRACE(name);
    events.clear();
    thread.handle(VoicePlayLocal{request(), (dir.path() / name).string(), 3, generation->load()});
    ASSERT_EQ(states(), (std::vector{PlaybackState::Preparing, PlaybackState::Failed}));
    EXPECT_EQ(events.back().error, "файл записи не найден");
  }
  // The path is checked before any backend is made, though after Preparing has been reported.
  EXPECT_EQ(backend->created, 0);
}

TEST_F(VoiceThreadTest, fail_closes_what_plays_and_reports_only_when_current) {
  play();
  events.clear();
  // The running request 7 is closed without an Ended event; the one event belongs to the failed
  // request 8.
  thread.handle(VoiceFail{request(), "Требуется вход", 8, generation->load()});
  ASSERT_EQ(states(), std::vector{PlaybackState::Failed});
  EXPECT_EQ(events[0].error, "Требуется вход");
  EXPECT_EQ(events[0].request_id, 8u);
  EXPECT_FALSE(thread.has_playback());
  thread.handle(VoiceFail{request(), "old", 9, generation->load() - 1});
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(VoiceThreadTest, a_newer_play_closes_the_old_playback_without_a_report) {
  play();
  events.clear();
  play(request("second.m4a"), 8);
  EXPECT_EQ(states(), (std::vector{PlaybackState::Preparing, PlaybackState::Playing}));
  // Counts the second playback alone; the first backend must be gone by now.
  EXPECT_EQ(backend->alive, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "7-note.m4a"));
}

TEST_F(VoiceThreadTest, quit_closes_the_playback) {
  play();
  events.clear();
  // Unlike a stop, quitting reports no Ended, but it still removes the backend and the download.
  EXPECT_EQ(thread.handle(VoiceQuit{}), VoiceThread::After::Quit);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(backend->alive, 0);
  EXPECT_EQ(session_files(), 0u);
}

}  // namespace
}  // namespace qov
