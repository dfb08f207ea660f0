/*
 * Picks option values out of the argument list and interprets the position and monitor ones.
 * Lookup and interpretation are separate steps: the first returns raw text, the second returns
 * nothing for text it cannot use, so a caller can move on to its next source.
 */
#include "config/options.hpp"

#include "util/env.hpp"
#include "util/parse_int.hpp"
#include "util/unicode.hpp"

namespace qov {

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  for (const auto& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view name) {
  // The "=" is part of the prefix, so "--pos" does not match "--position=1,2".
  std::string prefix = std::string(name) + "=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A name that is the last argument has no value and is passed over.
    if (args[i] == name && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with(prefix)) return args[i].substr(prefix.size());
  }
  return std::nullopt;
}

std::optional<ScreenPoint> parse_position_arg(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view first = text.substr(0, comma);
  std::string_view rest = text.substr(comma + 1);
  // For "10, 20, 30" the rest is " 20, 30" and this piece is " 20". Without a second comma it
  // takes the whole rest.
  std::string_view second = rest.substr(0, rest.find(','));
  auto x = parse_i32(trim_white_space(first));
  auto y = parse_i32(trim_white_space(second));
  if (!x || !y) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::optional<std::string> monitor_selector_source(const std::optional<std::string>& value, const Env& env) {
  if (value) return value;
  auto from_env = env.get("QOV_MONITOR");
  if (from_env && !is_blank(*from_env)) return from_env;
  return std::nullopt;
}

std::optional<MonitorNumber> parse_monitor_selector(std::string_view text,
                                                    std::span<const MonitorInfo> monitors) {
  std::string word(trim_white_space(text));
  // Lowers ASCII letters only, which is enough for the keywords below.
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "main" || word == "first" || word == "primary") return primary_monitor_number(monitors);
  if (word == "auto" || word == "second" || word == "secondary")
    return first_secondary_monitor_number(monitors);
  auto n = parse_u64(word);
  // Only zero is refused here; a number above the monitor count passes and is checked when the
  // placement is applied.
  if (!n || *n == 0) return std::nullopt;
  return *n;
}

}  // namespace qov
