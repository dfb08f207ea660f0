#pragma once
// What the command line and the environment decide before anything else starts: the two one-shot
// modes, the marker file, the dialog to open and the two mode flags.
#include <optional>
#include <span>
#include <string>

namespace qov {

class Env;

struct StartOptions {
  bool list_monitors = false;
  bool check_cache = false;
  std::optional<std::string> marker;       // "--marker", else QOV_MARKER when not blank (untrimmed)
  std::optional<std::string> open_dialog;  // "--open-dialog", unchanged
  bool lock_dialog = false;                // "--lock-dialog"
  bool open_info = false;                  // "--open-info"
};

// Flags match whole arguments only ("--lock-dialog=1" is no flag).
StartOptions read_start_options(std::span<const std::string> args, const Env& env);

}  // namespace qov
