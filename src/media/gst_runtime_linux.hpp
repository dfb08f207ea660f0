#pragma once
// What the GStreamer playback and capture share: one library start-up per process, pipeline
// descriptions from the environment, and the text of the first error on a pipeline's bus.
#ifndef _WIN32
#include <gst/gst.h>

#include <optional>
#include <string>
#include <string_view>

namespace qov {

// None when GStreamer runs, else "GStreamer: {}" with the cause. Safe from any thread.
std::optional<std::string> ensure_gstreamer();

// The variable's value when set and not blank, else the fallback.
std::string gst_description_from_env(std::string_view variable, std::string_view fallback);

// "GStreamer: {}" with the text of a GError (and frees it).
std::string gst_error_text(GError* error);

// True when an autoaudiosrc or autoaudiosink inside `element` (or the element itself), once in
// READY or above, found no device and stands in with a fake one: silence recorded, nothing heard.
bool gst_auto_audio_fell_back(GstElement* element);

// Pops the bus without blocking; the first error message becomes its text. `ended` is set when an
// end-of-stream message was seen.
std::optional<std::string> gst_drain_bus(GstElement* pipeline, bool* ended);

}  // namespace qov
#endif
