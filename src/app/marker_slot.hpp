#pragma once
// The --marker file path, stored once at start and read by the first drawn frame.
#include <optional>
#include <string>

namespace qov {

// False when a path was stored before; the new one is then dropped.
bool set_marker_path_once(std::string path);
std::optional<std::string> marker_path();

}  // namespace qov
