/*
 * Selects GStreamer as the playback backend on platforms other than Windows.
 */
#ifndef _WIN32
#include "media/playback_backend.hpp"

namespace qov {

std::unique_ptr<PlaybackBackend> new_playback_backend() {
  return start_gstreamer_playback();
}

}  // namespace qov
#endif
