#pragma once
// Structured log to standard error, filtered per target by directives ("warn", "cache=debug,worker=info").
// A bad directive is skipped, never fatal.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace qov {
class Env;
}

namespace qov::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

// The filter is `QOV_LOG` when set and valid UTF-8 (even empty), else "warn".
void init_from_env(const Env& env);
void init(std::string_view directives);

bool enabled(std::string_view target, Level level);
// The message goes out as one line: see escape_controls.
void write(std::string_view target, Level level, std::string_view message);

// Log values come from portal replies, error texts and file names: a line feed in one would start
// a forged log line and an escape sequence would drive the terminal. C0 controls and DEL become
// "\xNN", C1 controls "\u00NN", U+2028, U+2029 and the direction marks U+202A-U+202E and
// U+2066-U+2069 "\uNNNN", and bytes that are not UTF-8 "\xNN"; everything else stays.
std::string escape_controls(std::string_view text);

template <typename... A>
void at(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(target, level)) write(target, level, fmt::format(f, std::forward<A>(args)...));
}
template <typename... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(Level::Error, target, f, std::forward<A>(args)...);
}
template <typename... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(Level::Warn, target, f, std::forward<A>(args)...);
}
template <typename... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(Level::Info, target, f, std::forward<A>(args)...);
}
template <typename... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(Level::Debug, target, f, std::forward<A>(args)...);
}

}  // namespace qov::log
