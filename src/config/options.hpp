#pragma once
// Command-line options of the client: flags match whole arguments, options take "--name value" or
// "--name=value", and QOV_MONITOR stands in for an absent "--monitor".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/monitors.hpp"

namespace qov {

class Env;

// Some argument equals `flag` exactly.
bool has_flag(std::span<const std::string> args, std::string_view flag);

// The first "--name value" (any following argument, even an option) or "--name=value" (possibly empty).
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view name);

// "x,y" with Unicode blanks around each number; a third piece is ignored.
std::optional<ScreenPoint> parse_position_arg(std::string_view text);

// The "--monitor" value when given (even blank), else QOV_MONITOR when set and not blank.
std::optional<std::string> monitor_selector_source(const std::optional<std::string>& value, const Env& env);

// "main"/"first"/"primary", "auto"/"second"/"secondary", or a 1-based number, against the sorted
// monitor list.
std::optional<MonitorNumber> parse_monitor_selector(std::string_view text,
                                                    std::span<const MonitorInfo> monitors);

}  // namespace qov
