/*
 * Parses a comma-separated directive text into a filter and writes log lines to standard error
 * through one shared spdlog logger. init builds a whole new filter and swaps it in under the lock,
 * and enabled reads it on every query, so the filter can be replaced while other threads log.
 * write does not consult the filter: callers ask enabled first, as at does in the header, which
 * also saves formatting a message nobody will see. Until init has run, the filter holds no targets
 * and lets Warn and above through.
 */
#include "util/log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "util/env.hpp"
#include "util/utf8.hpp"

namespace qov::log {

namespace {

struct Directive {
  std::string target;
  Level level;
};

struct Filter {
  // Applies to a target that no directive matches.
  Level fallback = Level::Warn;
  std::vector<Directive> targets;  // longest target first
};

// Guards g_filter: shared for the lookups in enabled, exclusive for the swap in init.
std::shared_mutex g_mutex;
Filter g_filter;

// Ignores case. An empty result is also how parse_filter tells a bare target name from a bare
// level.
std::optional<Level> parse_level(std::string_view s) {
  std::string t(s);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which bytes above 0x7f become where char is signed.
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t == "trace") return Level::Trace;
  if (t == "debug") return Level::Debug;
  if (t == "info") return Level::Info;
  if (t == "warn" || t == "warning") return Level::Warn;
  if (t == "error") return Level::Error;
  if (t == "off") return Level::Off;
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "info, cache=debug, worker" gives fallback Info, cache at Debug and worker at Trace. Empty items
// are passed over, and of several bare levels the last one counts.
Filter parse_filter(std::string_view text) {
  Filter f;
  bool any_default = false;
  while (true) {
    auto comma = text.find(',');
    std::string_view item = trim_ascii(text.substr(0, comma));
    if (!item.empty()) {
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (auto lvl = parse_level(item)) {
          f.fallback = *lvl;
          any_default = true;
        } else {
          // A bare word that is no level names a target to be shown in full.
          f.targets.push_back({std::string(item), Level::Trace});
        }
      } else {
        auto lvl = parse_level(trim_ascii(item.substr(eq + 1)));
        auto target = trim_ascii(item.substr(0, eq));
        if (lvl && !target.empty())
          f.targets.push_back({std::string(target), *lvl});
        else
          std::fprintf(stderr, "qov: ignoring log directive '%.*s'\n", static_cast<int>(item.size()),
                       item.data());
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Like the usual env-filter convention: no directives at all shows errors; target-only directives
  // show nothing else.
  if (!any_default) f.fallback = f.targets.empty() ? Level::Error : Level::Off;
  // enabled takes the first match, so longer names must come first: with
  // "cache=warn,cache:disk=trace" the target "cache:disk" gets Trace. The sort is stable, so of
  // two directives for the same target the one written first wins.
  std::stable_sort(f.targets.begin(), f.targets.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return f;
}

// Built on the first call; the initialisation of a function-local static is thread-safe.
spdlog::logger& sink() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("qov", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
    // Filtering is done by enabled; spdlog's own default level, info, would drop the Debug and
    // Trace lines it let through.
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
    case Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::off;
}

// A prefix counts only up to a separator: "cache" covers "cache", "cache:disk" and "cache/disk"
// but not "cached". Past the first check the target is at least as long as the directive, so
// indexing after the size comparison stays in range.
bool target_matches(std::string_view directive, std::string_view target) {
  if (target.substr(0, directive.size()) != directive) return false;
  return target.size() == directive.size() || target[directive.size()] == ':' ||
         target[directive.size()] == '/';
}

}  // namespace

void init(std::string_view directives) {
  // Parsed before the lock is taken, so that loggers wait for the move only.
  Filter f = parse_filter(directives);
  std::unique_lock lock(g_mutex);
  g_filter = std::move(f);
}

void init_from_env(const Env& env) {
  init(env.get("QOV_LOG").value_or("warn"));
}

bool enabled(std::string_view target, Level level) {
  // Off is a threshold, not a severity a message can have.
  if (level == Level::Off) return false;
  std::shared_lock lock(g_mutex);
  for (const auto& d : g_filter.targets) {
    // The first matching directive settles it, even against a more generous fallback: with
    // "debug,cache=error" an Info message for "cache" is dropped.
    if (target_matches(d.target, target)) return level >= d.level && d.level != Level::Off;
  }
  return level >= g_filter.fallback && g_filter.fallback != Level::Off;
}

namespace {

// Line and paragraph separators end a line for some readers of the log; the direction embeddings,
// overrides and isolates reorder what a terminal shows after them.
bool is_line_or_direction_mark(char32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Kept so that a character needing no escape is copied as its original bytes.
    const std::size_t start = pos;
    const auto cp = utf8_decode_next(text, pos);
    if (!cp) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[start]));
    } else if (*cp < 0x20 || *cp == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(*cp));
    } else if ((*cp >= 0x80 && *cp <= 0x9f) || is_line_or_direction_mark(*cp)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(*cp));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

void write(std::string_view target, Level level, std::string_view message) {
  // The message is passed as an argument, not as the format string, so braces in it stay plain
  // text.
  sink().log(to_spdlog(level), "{}: {}", escape_controls(target), escape_controls(message));
}

}  // namespace qov::log
