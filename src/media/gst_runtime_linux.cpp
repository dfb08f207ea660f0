#ifndef _WIN32
#include "media/gst_runtime_linux.hpp"

#include <fmt/format.h>

#include <mutex>

#include "util/env.hpp"

namespace qov {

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
    if (value->find_first_not_of(" \t\r\n") != std::string::npos) return *value;
  }
  return std::string(fallback);
}

std::string gst_error_text(GError* error) {
  std::string text = error && error->message ? error->message : "неизвестная ошибка";
  if (error) g_error_free(error);
  return fmt::format("GStreamer: {}", text);
}

std::optional<std::string> gst_drain_bus(GstElement* pipeline, bool* ended) {
  std::optional<std::string> first_error;
  GstBus* bus = gst_element_get_bus(pipeline);
  if (!bus) return first_error;
  while (GstMessage* msg =
             gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(msg, &error, nullptr);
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
