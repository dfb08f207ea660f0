// Linux playback backend: a GStreamer playbin with audio only. Implements every operation of
// PlaybackBackend; `state` drains the bus without blocking (an error stays sticky, end of stream
// reports Ended). Not implemented: nothing beyond the interface (no volume, no device choice).
#ifndef _WIN32
#include <fmt/format.h>

#include <chrono>

#include "media/gst_runtime_linux.hpp"
#include "media/playback_backend.hpp"

namespace qov {
namespace {

// Plays one local file at a time through a playbin whose output is built from a sink description.
// open brings the file to PAUSED and returns its length, play, pause and resume all pass through
// go, and state combines bus messages with the pipeline's own state. A non-null pipeline_ marks an
// open file. ended_, stopped_, error_ and last_position_ms_ describe that file, and close resets
// them for the next one.
constexpr GstClockTime kPrerollWait = 2 * GST_SECOND;
constexpr unsigned kPlayFlagAudio = 0x2;  // GST_PLAY_FLAG_AUDIO: no video, no subtitles
constexpr const char* kNoOutputDeviceText = "нет устройства воспроизведения звука";

// Rounds down, so 1 999 999 ns gives 1. Zero and negative values give 0 before the cast could turn
// them into huge numbers.
std::uint64_t ns_to_ms(gint64 ns) {
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 1'000'000 : 0;
}

class GstPlayer final : public PlaybackBackend {
 public:
  // A failed GStreamer start does not fail the construction; its text is kept and every open
  // returns it.
  explicit GstPlayer(std::string sink_description)
      : init_error_(ensure_gstreamer()), sink_description_(std::move(sink_description)) {}
  ~GstPlayer() override { close(); }

  std::expected<std::uint64_t, std::string> open(const std::filesystem::path& path) override {
    if (init_error_) return std::unexpected(*init_error_);
    // The previous file is closed before the new path is checked, so a failed open leaves no file
    // open.
    close();
    if (!path.is_absolute())
      return std::unexpected(std::string("не удалось построить file:// URL для аудио"));
    // Only an absolute path can become a file URI. The call also escapes characters such as
    // spaces, which a hand-built URI would get wrong.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return std::unexpected(std::string("не удалось построить file:// URL для аудио"));
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
      g_free(uri);
      return std::unexpected(std::string("GStreamer: нет элемента playbin"));
    }
    GstElement* sink = nullptr;
    GError* error = nullptr;
    // TRUE exposes the unlinked pad of the description on the bin, so a chain of several elements
    // can serve as one audio sink.
    sink = gst_parse_bin_from_description(sink_description_.c_str(), TRUE, &error);
    if (!sink) {
      g_free(uri);
      gst_object_unref(playbin);
      return std::unexpected(gst_error_text(error));
    }
    // An error next to a usable bin is a recoverable parse problem; it is released and the open
    // goes on.
    if (error) g_error_free(error);
    // The playbin takes over the sink, so it is not released here, and the pointer stays usable
    // below while the playbin lives.
    g_object_set(playbin, "uri", uri, "flags", kPlayFlagAudio, "audio-sink", sink, nullptr);
    g_free(uri);
    pipeline_ = playbin;
    // PAUSED makes the playbin open the file and decode up to the first sound without playing it,
    // which brings out unreadable files now and not at play.
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return fail_open();
    GstState now = GST_STATE_NULL;
    // The change usually finishes in the background, hence the wait of up to 2 s. Running out of
    // time is not a failure: the open goes on, and the length returned is 0 if it is not known
    // yet.
    if (gst_element_get_state(pipeline_, &now, nullptr, kPrerollWait) == GST_STATE_CHANGE_FAILURE)
      return fail_open();
    if (auto err = gst_drain_bus(pipeline_, &ended_)) {
      close();
      return std::unexpected(*err);
    }
    if (gst_auto_audio_fell_back(sink)) {  // prerolled: the auto sink has chosen its device
      close();
      return std::unexpected(std::string(kNoOutputDeviceText));
    }
    return duration_ms();
  }

  std::expected<void, std::string> play() override { return go(GST_STATE_PLAYING); }
  std::expected<void, std::string> pause() override { return go(GST_STATE_PAUSED); }
  std::expected<void, std::string> resume() override { return go(GST_STATE_PLAYING); }

  std::expected<void, std::string> set_position(std::uint64_t ms) override {
    if (!pipeline_) return std::unexpected(std::string("Плеер не открыт"));
    if (ms > kMaxSeekMs) return std::unexpected(std::string("Позиция вне диапазона MFPlay"));
    // Waits for a pending state change first, so a seek right after play is not refused.
    gst_element_get_state(pipeline_, nullptr, nullptr, kPrerollWait);
    gint64 target = static_cast<gint64>(ms) * static_cast<gint64>(GST_MSECOND);
    if (ms > static_cast<std::uint64_t>(G_MAXINT64 / static_cast<gint64>(GST_MSECOND)))
      return std::unexpected(std::string("Позиция вне диапазона MFPlay"));
    // FLUSH throws away sound already queued, so the jump takes effect at once; ACCURATE asks for
    // the exact time instead of a nearby point that is quicker to reach.
    if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 target))
      return std::unexpected(std::string("GStreamer: перемотка не удалась"));
    // Remembered so that position_ms can answer with the target while the pipeline cannot yet
    // report a position. Clearing ended_ stops state from reporting Ended after a seek back. A
    // refused seek changes neither.
    last_position_ms_ = ms;
    ended_ = false;
    return {};
  }

  // Keeps the pipeline, unlike close, so a later play can start the same file again. stopped_
  // makes state answer Stopped without asking the pipeline until go clears it.
  void stop() override {
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    stopped_ = true;
    ended_ = false;
  }

  BackendState state() override {
    if (!pipeline_ || stopped_) return BackendState::Stopped;
    // A message is gone from the bus once read, so the first error is kept and reported by each
    // later call. It is checked before ended_, so an error outranks the end of the stream.
    if (auto err = gst_drain_bus(pipeline_, &ended_); err && !error_) error_ = std::move(err);
    if (error_) return BackendState::Error;
    if (ended_) return BackendState::Ended;
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    // With a zero timeout this returns the state held at the moment, so just after play it may
    // still be Paused.
    if (gst_element_get_state(pipeline_, &current, &pending, 0) == GST_STATE_CHANGE_FAILURE)
      return BackendState::Error;
    switch (current) {
      case GST_STATE_PLAYING:
        return BackendState::Playing;
      case GST_STATE_PAUSED:
        return BackendState::Paused;
      default:
        return BackendState::Stopped;
    }
  }

  // The query can fail while a state change or seek is under way; the last known position is then
  // returned, so the display does not jump to 0.
  std::uint64_t position_ms() override {
    if (!pipeline_) return 0;
    gint64 ns = 0;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns >= 0)
      last_position_ms_ = ns_to_ms(ns);
    return last_position_ms_;
  }

  // 0 stands for an unknown length as well as for no open file.
  std::uint64_t duration_ms() override {
    if (!pipeline_) return 0;
    gint64 ns = 0;
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns)) return 0;
    return ns_to_ms(ns);
  }

 private:
  // Reads the bus before close, which drops the pipeline and its messages with it.
  std::unexpected<std::string> fail_open() {
    std::string text = gst_drain_bus(pipeline_, nullptr).value_or("GStreamer: файл не открывается");
    close();
    return std::unexpected(std::move(text));
  }

  std::expected<void, std::string> go(GstState target) {
    if (!pipeline_) return std::unexpected(std::string("плеер не открыт"));
    stopped_ = false;
    if (gst_element_set_state(pipeline_, target) == GST_STATE_CHANGE_FAILURE) {
      // ended_ is passed along so that an end of stream taken off the bus here is still seen by
      // state.
      std::string text = gst_drain_bus(pipeline_, &ended_).value_or("GStreamer: смена состояния отклонена");
      return std::unexpected(std::move(text));
    }
    return {};
  }

  // The pipeline must reach NULL before its last reference is released. init_error_ is left alone
  // because it concerns the library, not the file.
  void close() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    ended_ = false;
    stopped_ = false;
    error_.reset();
    last_position_ms_ = 0;
  }

  std::optional<std::string> init_error_;
  std::string sink_description_;
  GstElement* pipeline_ = nullptr;
  std::optional<std::string> error_;  // sticky
  bool ended_ = false;
  bool stopped_ = false;
  std::uint64_t last_position_ms_ = 0;
};

}  // namespace

std::unique_ptr<PlaybackBackend> start_gstreamer_playback() {
  return start_gstreamer_playback(gst_description_from_env("QOV_AUDIO_SINK", "autoaudiosink"));
}

std::unique_ptr<PlaybackBackend> start_gstreamer_playback(std::string sink_description) {
  return std::make_unique<GstPlayer>(std::move(sink_description));
}

}  // namespace qov
#endif
