#pragma once
#include <filesystem>
#include <optional>

namespace qov {

// The running executable and its folder; none when the system cannot say.
std::optional<std::filesystem::path> current_exe();
std::optional<std::filesystem::path> current_exe_dir();

}  // namespace qov
