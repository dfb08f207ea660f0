/*
 * Holds one path for the whole process, stored at most once and handed out as a copy, both under
 * one mutex.
 */
#include "app/marker_slot.hpp"

#include <mutex>

namespace qov {

namespace {
std::mutex g_mutex;
std::optional<std::string> g_path;
}  // namespace

bool set_marker_path_once(std::string path) {
  std::lock_guard lock(g_mutex);
  if (g_path) return false;
  g_path = std::move(path);
  return true;
}

std::optional<std::string> marker_path() {
  std::lock_guard lock(g_mutex);
  return g_path;
}

}  // namespace qov
