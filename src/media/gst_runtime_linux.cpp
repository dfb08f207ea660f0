/*
 * Starts GStreamer, picks pipeline text from the environment and reads faults off a pipeline.
 * Start-up failures and bus errors both go through gst_error_text, which takes over the GError, so
 * callers see one format. Audio fallback is detected at two levels: the public function searches a
 * pipeline for auto elements, and a helper inspects the children of each one found.
 */
#ifndef _WIN32
#include "media/gst_runtime_linux.hpp"

#include <fmt/format.h>

#include <mutex>
#include <string_view>

#include "util/env.hpp"

namespace qov {

// The outcome of the first call is kept for the life of the process: a failed start is not
// retried, and concurrent first callers wait in call_once until failure is written.
std::optional<std::string> ensure_gstreamer() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) failure = gst_error_text(error);
  });
  return failure;
}

std::string gst_description_from_env(std::string_view variable, std::string_view fallback) {
  if (auto value = system_env().get(variable)) {
    // The value comes back untrimmed; only one made wholly of whitespace counts as unset.
    if (value->find_first_not_of(" \t\r\n") != std::string::npos) return *value;
  }
  return std::string(fallback);
}

std::string gst_error_text(GError* error) {
  // The message must be copied before the error is freed; a null error or message gives the fixed
  // text.
  std::string text = error && error->message ? error->message : "неизвестная ошибка";
  if (error) g_error_free(error);
  return fmt::format("GStreamer: {}", text);
}

namespace {

std::string_view factory_name(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory ? std::string_view(GST_OBJECT_NAME(factory)) : std::string_view();
}

// The auto elements name their stand-in "fake-…": a fakesink, a fakesrc or a silent audiotestsrc.
bool is_stand_in(GstElement* child) {
  // Building a string_view from a null name would be undefined, hence the empty literal.
  const std::string_view name = GST_ELEMENT_NAME(child) ? GST_ELEMENT_NAME(child) : "";
  const std::string_view factory = factory_name(child);
  return name.starts_with("fake-") || factory == "fakesink" || factory == "fakesrc";
}

bool auto_element_fell_back(GstElement* element) {
  const std::string_view factory = factory_name(element);
  if (factory != "autoaudiosrc" && factory != "autoaudiosink") return false;
  bool fake = false;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    fake = fake || is_stand_in(GST_ELEMENT(g_value_get_object(&item)));
    // Drops the reference the iterator put in the value and leaves it ready for the next child.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  return fake;
}

}  // namespace

bool gst_auto_audio_fell_back(GstElement* element) {
  if (!element) return false;
  if (auto_element_fell_back(element)) return true;
  // The recursive iterator yields only what is inside the bin, which is why the element itself was
  // tested first.
  if (!GST_IS_BIN(element)) return false;
  bool fake = false;
  GstIterator* all = gst_bin_iterate_recurse(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(all, &item) == GST_ITERATOR_OK) {
    fake = fake || auto_element_fell_back(GST_ELEMENT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(all);
  return fake;
}

// Messages outside the filter are discarded on the way. The flag is only ever raised, so the
// caller must initialise it.
std::optional<std::string> gst_drain_bus(GstElement* pipeline, bool* ended) {
  std::optional<std::string> first_error;
  GstBus* bus = gst_element_get_bus(pipeline);
  if (!bus) return first_error;
  while (GstMessage* msg =
             gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
      // Later errors are converted too, since that is what frees them; only the first text is
      // kept.
      std::string text = gst_error_text(error);
      if (!first_error) first_error = std::move(text);
    } else if (ended) {
      *ended = true;
    }
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
  return first_error;
}

}  // namespace qov
#endif
