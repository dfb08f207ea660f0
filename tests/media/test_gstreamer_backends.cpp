// The Linux audio backends against real GStreamer: playback into "fakesink sync=true" (real time, no
// sound device) and capture from "audiotestsrc is-live=true". Skipped with a message when a plugin
// the test needs is missing.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "media/capture_source.hpp"
#include "media/gst_runtime_linux.hpp"
#include "media/m4a_probe.hpp"
#include "media/playback_backend.hpp"
#include "media/recorder.hpp"
#include "media/voice_thread.hpp"
#include "media/wav_file.hpp"
#include "support/temp_dir.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the names without a factory, joined by commas, or an empty string when the lot is
// present. A found factory comes with a reference that has to be given back.
std::string missing_plugins(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* n : names) {
    GstElementFactory* f = gst_element_factory_find(n);
    if (f)
      gst_object_unref(f);
    else
      missing += std::string(missing.empty() ? "" : ", ") + n;
  }
  return missing;
}

// A macro because GTEST_SKIP returns from the function it is written in; inside a helper it would
// leave the helper and the test would run on.
#define REQUIRE_PLUGINS(...)                                                             \
  do {                                                                                   \
    std::string missing = missing_plugins({__VA_ARGS__});                                \
    if (!missing.empty()) GTEST_SKIP() << "GStreamer plugins missing here: " << missing; \
  } while (0)

// Polls until the condition holds; the backends run in real time, so the bound is generous.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 8s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, as the condition may have come true during the final sleep.
  return condition();
}

// One second of a 440 Hz tone through our own WAV writer.
fs::path write_tone_wav(const fs::path& folder) {
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 48'000; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48'000.0));
    // Low byte first, as 16-bit PCM in WAV expects: -2 is 0xfffe and is stored as fe, ff. The
    // 48,000 samples make 96,000 bytes.
    samples.push_back(static_cast<std::uint8_t>(v & 0xff));
    samples.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
  }
  auto written = write_recording(folder, 1, samples);
  EXPECT_TRUE(written);
  return written ? written->path : fs::path();
}

// An AAC m4a made by GStreamer itself, about `buffers` × 23 ms long.
bool make_m4a(const fs::path& path, int buffers) {
  std::string desc = "audiotestsrc num-buffers=" + std::to_string(buffers) +
                     " ! audioconvert ! avenc_aac ! mp4mux ! filesink location=\"" + path.string() + "\"";
  GError* error = nullptr;
  GstElement* p = gst_parse_launch(desc.c_str(), &error);
  if (!p) return false;
  if (error) g_error_free(error);
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  // The muxer completes the file at end of stream, so the pipeline must not be stopped earlier.
  // After 10 seconds without either message msg is null and the result is false.
  GstMessage* msg = gst_bus_timed_pop_filtered(
      bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  // An element has to be back in the NULL state before its last reference is dropped.
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return ok;
}

// Ten buffers of 100 ms in real time, then end of stream: exactly one second of audio.
constexpr const char* kOneSecondSource = "audiotestsrc is-live=true samplesperbuffer=4800 num-buffers=10";

// Points the backends at a silent sink and a synthetic source through the environment, and gives
// each test its own temporary folder. Tests that name an element explicitly pass it to the backend
// instead.
class GstreamerBackends : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set once, before any GStreamer thread runs.
    setenv("QOV_AUDIO_SINK", "fakesink sync=true", 1);
    // The final 1 replaces a value already set in the environment, so a developer's own settings
    // do not leak into the tests.
    setenv("QOV_AUDIO_SOURCE", kOneSecondSource, 1);
  }
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (auto failure = ensure_gstreamer()) GTEST_SKIP() << "GStreamer does not start here: " << *failure;
  }
  test::TempDir dir{"qov-gst"};
};

// Walks one backend through its whole life. State changes arrive asynchronously, so each step
// waits for the previous one to show before going on.
TEST_F(GstreamerBackends, wav_of_our_writer_plays_pauses_seeks_and_ends) {
  REQUIRE_PLUGINS("playbin", "fakesink", "wavparse");
  fs::path wav = write_tone_wav(dir.path());
  auto backend = start_gstreamer_playback();
  auto opened = backend->open(wav);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NEAR(static_cast<double>(*opened), 1000, 30);
  ASSERT_TRUE(backend->play());
  ASSERT_TRUE(
      eventually([&] { return backend->state() == BackendState::Playing && backend->position_ms() > 0; }));
  ASSERT_TRUE(backend->pause());
  ASSERT_TRUE(eventually([&] { return backend->state() == BackendState::Paused; }));
  auto seeked = backend->set_position(700);
  ASSERT_TRUE(seeked) << seeked.error();
  // The seek happens while paused, so the position must move without playback; 10 ms of slack
  // allow for rounding. Resuming then leaves about 300 ms until the end.
  EXPECT_TRUE(eventually([&] { return backend->position_ms() >= 690; }));
  ASSERT_TRUE(backend->resume());
  EXPECT_TRUE(eventually([&] { return backend->state() == BackendState::Ended; }));
  backend->stop();
  EXPECT_EQ(backend->state(), BackendState::Stopped);
}

TEST_F(GstreamerBackends, aac_m4a_made_here_has_its_duration_and_plays_to_the_end) {
  REQUIRE_PLUGINS("playbin", "fakesink", "audiotestsrc", "avenc_aac", "mp4mux", "qtdemux", "avdec_aac");
  fs::path m4a = dir / "note.m4a";
  ASSERT_TRUE(make_m4a(m4a, 20));  // about 460 ms
  auto probe = m4a_duration_ms(test::read_file(m4a));
  ASSERT_TRUE(probe);
  // 20 frames of 1024 samples at 44,100 Hz last about 464 ms; the tolerance of 40 has room for one
  // extra frame of 23 ms.
  EXPECT_NEAR(static_cast<double>(*probe), 464, 40);
  auto backend = start_gstreamer_playback();
  auto opened = backend->open(m4a);
  ASSERT_TRUE(opened) << opened.error();
  // Compared with the probe, not a constant, so the two ways of finding the duration must agree
  // with each other.
  EXPECT_NEAR(static_cast<double>(*opened), static_cast<double>(*probe), 40);
  ASSERT_TRUE(backend->play());
  EXPECT_TRUE(eventually([&] { return backend->state() == BackendState::Ended; }));
}

// Texts are compared exactly, including case: set_position starts its message with a capital
// letter while play and pause do not.
TEST_F(GstreamerBackends, corrupt_relative_and_unopened_files_fail_with_their_texts) {
  REQUIRE_PLUGINS("playbin", "fakesink");
  test::write_file(dir / "broken.m4a", std::string(4096, '\x42'));
  auto backend = start_gstreamer_playback();
  EXPECT_EQ(backend->state(), BackendState::Stopped);
  EXPECT_EQ(backend->position_ms(), 0u);
  EXPECT_EQ(backend->duration_ms(), 0u);
  EXPECT_EQ(backend->play().error(), "плеер не открыт");
  EXPECT_EQ(backend->pause().error(), "плеер не открыт");
  EXPECT_EQ(backend->set_position(1).error(), "Плеер не открыт");
  auto broken = backend->open(dir / "broken.m4a");
  ASSERT_FALSE(broken);
  // Only the prefix is fixed, since the rest is the library's own wording.
  EXPECT_TRUE(broken.error().starts_with("GStreamer: ")) << broken.error();
  // A file URL needs an absolute path, so a relative one is refused with a text of its own.
  EXPECT_EQ(backend->open("relative/note.m4a").error(), "не удалось построить file:// URL для аудио");
}

TEST_F(GstreamerBackends, positions_past_the_shared_bound_are_refused) {
  REQUIRE_PLUGINS("playbin", "fakesink", "wavparse");
  fs::path wav = write_tone_wav(dir.path());
  auto backend = start_gstreamer_playback();
  // Opened first, otherwise the seek would fail for want of an open file.
  ASSERT_TRUE(backend->open(wav));
  // The first whole millisecond count that overflows a signed 64-bit number of 100 ns units: times
  // 10,000 it is 9,223,372,036,854,780,000, above the limit of 9,223,372,036,854,775,807. One
  // millisecond less still fits.
  EXPECT_EQ(backend->set_position(922'337'203'685'478).error(), "Позиция вне диапазона MFPlay");
}

// The voice thread with the real backend: a local recording plays from Preparing to Ended.
TEST_F(GstreamerBackends, voice_thread_plays_a_local_recording_to_ended) {
  REQUIRE_PLUGINS("playbin", "fakesink", "wavparse");
  fs::path wav = write_tone_wav(dir.path());
  // Needs no lock here: the test itself calls handle and poll, and reads the events between those
  // calls.
  std::vector<PlaybackEvent> events;
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
  VoiceThread thread(VoiceThreadContext{dir.path(), [&](PlaybackEvent e) { events.push_back(std::move(e)); },
                                        [] { return start_gstreamer_playback(); }, nullptr, generation,
                                        &system_clock()});
  VoicePlayRequest r;
  r.dialog_id = "chat7";
  r.file_name = "audio-recording-1.wav";
  r.file_id = -1;
  r.size = fs::file_size(wav);
  thread.handle(VoicePlayLocal{r, wav.string(), 1, 1});
  ASSERT_GE(events.size(), 2u);
  // Playing has to be reported before handle returns, as no poll has run yet; the size check above
  // keeps the index valid.
  ASSERT_EQ(events[1].state, PlaybackState::Playing) << events[1].error.value_or("");
  EXPECT_TRUE(eventually([&] {
    // Playback is followed only through these polls, so waiting without them would not bring the
    // Ended event.
    thread.poll();
    return !thread.has_playback();
  }));
  EXPECT_EQ(events.back().state, PlaybackState::Ended);
  bool moved = false;
  // At least one Playing event must carry a position above zero, which shows that progress is
  // reported and not just the change of state.
  for (const auto& e : events) moved = moved || (e.state == PlaybackState::Playing && e.position_ms > 0);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(fs::exists(wav));
}

TEST_F(GstreamerBackends, capture_from_a_test_source_gives_96000_bytes_per_second_in_even_chunks) {
  REQUIRE_PLUGINS("audiotestsrc", "audioconvert", "audioresample", "appsink");
  auto capture = new_capture_factory();  // the source of the environment
  auto started = capture->start();
  ASSERT_TRUE(started) << started.error();
  // A second start must be refused without disturbing the running capture, which goes on to
  // deliver the full second below.
  EXPECT_EQ(capture->start().error(), "устройство записи уже открыто");
  std::size_t total = 0;
  bool even = true;
  // The result is not checked here, because the byte total below fails anyway if the time runs
  // out.
  eventually([&] {
    auto chunk = capture->poll();
    EXPECT_TRUE(chunk) << chunk.error();
    // True ends the waiting early on a failed poll; the expectation above has already recorded the
    // failure.
    if (!chunk) return true;
    // A sample is two bytes, so an odd chunk would mean one split between two polls.
    even = even && chunk->size() % 2 == 0;
    total += chunk->size();
    return total >= 96'000;
  });
  auto rest = capture->stop();
  ASSERT_TRUE(rest);
  total += rest->size();
  EXPECT_TRUE(even);
  // 48,000 samples of 2 bytes are 96,000; the slack of 200 bytes is 100 samples, about 2 ms.
  EXPECT_NEAR(static_cast<double>(total), 96'000, 200);
  // Stopping again is no error and hands out no byte twice.
  EXPECT_TRUE(capture->stop()->empty());
}

// Creating the capture with an unknown element succeeds; the failure shows only when it is
// started.
TEST_F(GstreamerBackends, a_missing_source_element_fails_the_start) {
  auto capture = new_gstreamer_capture("qovnosuchsource");
  auto started = capture->start();
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("GStreamer: ")) << started.error();
}

// Whether this machine has no device for the auto element, by what the element itself chose.
bool auto_element_stands_in_here(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element) return false;
  // The auto element chooses its child on the way to READY, so there is nothing to inspect before
  // this.
  gst_element_set_state(element, GST_STATE_READY);
  bool fake = false;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    const gchar* name = GST_ELEMENT_NAME(GST_ELEMENT(g_value_get_object(&item)));
    // Without a usable device the element puts in a fake child, recognised by the prefix of its
    // name.
    fake = fake || std::string_view(name ? name : "").starts_with("fake-");
    // Drops the reference to this child so the value can take the next one.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  gst_element_set_state(element, GST_STATE_NULL);
  gst_object_unref(element);
  return fake;
}

// Runs only where both auto elements fall back to a fake child. Capture, recorder and playback
// must each report the lack of a device instead of working silently.
TEST_F(GstreamerBackends, auto_elements_without_a_sound_device_refuse_to_start) {
  REQUIRE_PLUGINS("autoaudiosrc", "autoaudiosink", "audioconvert", "audioresample", "appsink", "playbin",
                  "wavparse");
  if (!auto_element_stands_in_here("autoaudiosrc") || !auto_element_stands_in_here("autoaudiosink"))
    GTEST_SKIP() << "this machine has a sound device";

  auto capture = new_gstreamer_capture("autoaudiosrc");
  auto started = capture->start();
  ASSERT_FALSE(started) << "silence would be recorded";
  EXPECT_EQ(started.error(), "нет устройства записи звука");

  // The lock is needed because the recorder reports from its own thread. Both variables are
  // declared before the recorder, so they are destroyed after it.
  std::mutex mu;
  std::vector<RecordingEvent> events;
  Recorder recorder = start_recorder(
      dir.path(),
      [&](RecordingEvent e) {
        std::lock_guard lock(mu);
        events.push_back(std::move(e));
      },
      [] { return new_gstreamer_capture("autoaudiosrc"); }, 120'000, 26'214'400);
  recorder_start(recorder, "chat7");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return !events.empty();
  }));
  {
    std::lock_guard lock(mu);
    // The first event must already be the failure: progress before it would mean that recording
    // had begun. Its message is a prefix followed by the text of the capture error.
    const auto* failed = std::get_if<RecordingFailed>(&events.front().kind);
    ASSERT_TRUE(failed) << "the recorder reports the refused start";
    EXPECT_EQ(failed->message, "не удалось начать запись: нет устройства записи звука");
  }

  auto player = start_gstreamer_playback("autoaudiosink");
  auto opened = player->open(write_tone_wav(dir.path()));
  ASSERT_FALSE(opened) << "nothing would be heard and the end reported";
  EXPECT_EQ(opened.error(), "нет устройства воспроизведения звука");
  // A refused open must leave the player as if nothing had been opened.
  EXPECT_EQ(player->state(), BackendState::Stopped);
}

// Recorder and capture together: what was recorded from the live source is saved as a WAV file that
// the playback backend opens with the same duration.
TEST_F(GstreamerBackends, a_recording_from_the_live_source_is_saved_and_plays_back) {
  REQUIRE_PLUGINS("audiotestsrc", "audioconvert", "audioresample", "appsink", "playbin", "fakesink",
                  "wavparse");
  std::mutex mu;
  std::vector<RecordingEvent> events;
  // Takes the lock for the whole scan, so the predicates must not lock it again.
  auto has = [&](auto pred) {
    std::lock_guard lock(mu);
    for (const auto& e : events)
      if (pred(e)) return true;
    return false;
  };
  Recorder recorder = start_recorder(
      dir.path(),
      [&](RecordingEvent e) {
        std::lock_guard lock(mu);
        events.push_back(std::move(e));
      },
      120'000, 26'214'400);
  recorder_start(recorder, "chat7");
  ASSERT_TRUE(eventually([&] {
    return has([](const RecordingEvent& e) {
      auto* p = std::get_if<RecordingProgress>(&e.kind);
      // Waits for 300 ms of audio before stopping, which is what the lower bound on the saved
      // duration relies on.
      return p && p->elapsed_ms >= 300;
    });
  }));
  recorder_stop(recorder);
  ASSERT_TRUE(eventually([&] {
    // Any event other than progress ends the wait, a failure included; the check of saved below
    // tells the two apart.
    return has([](const RecordingEvent& e) { return !std::holds_alternative<RecordingProgress>(e.kind); });
  }));
  auto saved = recorder_prepare_listen(recorder, 1, "chat7");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_GE(saved->duration_ms, 300u);
  // The reported size must be that of the finished file on disk, header included.
  EXPECT_EQ(fs::file_size(saved->path), saved->size_bytes);
  auto backend = start_gstreamer_playback();
  auto opened = backend->open(saved->path);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NEAR(static_cast<double>(*opened), static_cast<double>(saved->duration_ms), 30);
}

}  // namespace
}  // namespace qov
