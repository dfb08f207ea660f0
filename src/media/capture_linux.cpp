// Linux capture: a GStreamer pipeline "{source} ! audioconvert ! audioresample ! S16LE 48 kHz mono !
// appsink", polled without waiting. The source is QOV_AUDIO_SOURCE (a pipeline description) when
// set, else autoaudiosrc. Implements start, poll, stop and the release of CaptureSource.
#ifndef _WIN32
#include <gst/app/gstappsink.h>

#include <fmt/format.h>

#include "media/capture_source.hpp"
#include "media/gst_runtime_linux.hpp"

namespace qov {
namespace {

// Records by having GStreamer convert whatever the source delivers and queue it in an appsink,
// which the caller empties at its own pace. start builds the pipeline and sets it playing, poll
// and stop both copy the waiting samples through pull, and close releases the elements. A non-null
// pipeline_ marks an open recording: start refuses while it is set, and poll and stop return no
// bytes without it.
constexpr const char* kNoInputDeviceText = "нет устройства записи звука";

class GstCapture final : public CaptureSource {
 public:
  explicit GstCapture(std::string source) : source_(std::move(source)) {}
  // After an earlier stop this does nothing, because pipeline_ is already null; otherwise the
  // bytes still queued are dropped.
  ~GstCapture() override { (void)stop(); }

  std::expected<void, std::string> start() override {
    if (pipeline_) return std::unexpected(std::string("устройство записи уже открыто"));
    if (auto failure = ensure_gstreamer()) return std::unexpected(*failure);
    // source_ goes in verbatim, so it may be a chain of several elements. sync=false hands samples
    // over as they arrive instead of holding them back to the clock.
    std::string description = fmt::format(
        "{} ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
        "appsink name=qov_sink sync=false emit-signals=false",
        source_);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) return std::unexpected(gst_error_text(error));
    if (error) {  // a recoverable parse problem still counts as a failed start
      gst_object_unref(pipeline);
      return std::unexpected(gst_error_text(error));
    }
    pipeline_ = pipeline;
    // The lookup returns a reference of its own, so close must release sink_ as well as the
    // pipeline.
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "qov_sink");
    if (!sink_) {
      close();
      return std::unexpected(std::string("GStreamer: нет элемента appsink"));
    }
    // READY makes an auto source choose its device; nothing is captured yet.
    if (gst_element_set_state(pipeline_, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE &&
        gst_auto_audio_fell_back(pipeline_)) {
      close();
      return std::unexpected(std::string(kNoInputDeviceText));
    }
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      // The bus goes away with the pipeline, so its error text has to be read before close.
      std::string text =
          gst_drain_bus(pipeline_, nullptr).value_or("GStreamer: устройство записи не запускается");
      close();
      return std::unexpected(std::move(text));
    }
    return {};
  }

  std::expected<AudioBytes, std::string> poll() override {
    AudioBytes out;
    if (!pipeline_) return out;
    if (auto err = gst_drain_bus(pipeline_, nullptr)) return std::unexpected(*err);
    pull(out);
    return out;
  }

  std::expected<AudioBytes, std::string> stop() override {
    AudioBytes out;
    if (!pipeline_) return out;
    // Pulled before close, because leaving the running state empties the appsink's queue. The bus
    // is not read here, so a late device error does not hide the last bytes.
    pull(out);
    close();
    return out;
  }

 private:
  void pull(AudioBytes& out) {
    // With a zero timeout an empty queue gives null at once and ends the loop. The buffer belongs
    // to its sample, so only the sample is released.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
      if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          out.insert(out.end(), map.data, map.data + map.size);
          gst_buffer_unmap(buffer, &map);
        }
      }
      gst_sample_unref(sample);
    }
  }

  // Also cleans up a half-built start, where sink_ may still be null. An element must reach NULL
  // before its last reference goes.
  void close() {
    if (sink_) {
      gst_object_unref(sink_);
      sink_ = nullptr;
    }
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
  }

  std::string source_;
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

}  // namespace

std::unique_ptr<CaptureSource> new_capture_factory() {
  return new_gstreamer_capture(gst_description_from_env("QOV_AUDIO_SOURCE", "autoaudiosrc"));
}

std::unique_ptr<CaptureSource> new_gstreamer_capture(std::string source_description) {
  return std::make_unique<GstCapture>(std::move(source_description));
}

}  // namespace qov
#endif
