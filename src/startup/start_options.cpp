/*
 * Fills StartOptions from the arguments through has_flag and option_value. The environment is
 * asked only for the marker, and only when the command line gave none; a blank value there leaves
 * it unset.
 */
#include "startup/start_options.hpp"

#include "config/options.hpp"
#include "util/env.hpp"
#include "util/unicode.hpp"

namespace qov {

StartOptions read_start_options(std::span<const std::string> args, const Env& env) {
  StartOptions o;
  o.list_monitors = has_flag(args, "--list-monitors");
  o.marker = option_value(args, "--marker");
  if (!o.marker) {
    if (auto v = env.get("QOV_MARKER"); v && !trim_white_space(*v).empty()) o.marker = std::move(*v);
  }
  o.open_dialog = option_value(args, "--open-dialog");
  o.lock_dialog = has_flag(args, "--lock-dialog");
  o.open_info = has_flag(args, "--open-info");
  o.check_cache = has_flag(args, "--check-cache");
  return o;
}

}  // namespace qov
