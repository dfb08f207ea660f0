/*
 * Decides where the window opens and moves it there. Choosing goes through the command line, the
 * saved position and the secondary monitor, and yields either a fixed point or a monitor number.
 * Applying moves to the point directly, or lists the monitors afresh and centres the window on the
 * numbered one. The position file holds two numbers as text and is believed only if the point lies
 * on a current monitor.
 */
#include "config/window_placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <system_error>
#include <vector>

#include "config/file_io.hpp"
#include "config/options.hpp"
#include "util/parse_int.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kFallbackWidth = 1180;
constexpr std::int32_t kFallbackHeight = 760;

// Goes through unsigned arithmetic because signed overflow is undefined, and the coordinates come
// from outside the program.
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The first two pieces of the text split at Unicode white space.
std::vector<std::string_view> first_two_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::optional<std::size_t> start;
  std::size_t pos = 0;
  // Runs one step past the last byte, where the end counts as a space, so a word that touches the
  // end is still closed. For "10 20" the second word starts at 3 and is pushed at position 5.
  while (pos <= text.size() && words.size() < 2) {
    std::size_t at = pos;
    bool space = true;
    if (pos < text.size()) {
      // Decoding moves pos forward; a sequence that fails to decode counts as part of a word.
      auto cp = utf8_decode_next(text, pos);
      space = cp && is_white_space(*cp);
    } else {
      ++pos;
    }
    if (space && start) {
      words.push_back(text.substr(*start, at - *start));
      start.reset();
    } else if (!space && !start) {
      start = at;
    }
  }
  return words;
}

}  // namespace

std::optional<ScreenPoint> load_window_position(const DataDir& data_dir,
                                                std::span<const MonitorInfo> monitors) {
  auto bytes = read_file_bytes(data_dir / kWindowPosFile);
  if (!bytes || !utf8_valid(*bytes)) return std::nullopt;
  auto words = first_two_words(*bytes);
  if (words.size() < 2) return std::nullopt;
  auto x = parse_i32(words[0]);
  auto y = parse_i32(words[1]);
  // Drops a position whose monitor has since gone, which would otherwise open the window out of
  // sight.
  if (!x || !y || !point_on_any_monitor(monitors, *x, *y)) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::expected<void, std::string> save_window_position(const DataDir& data_dir, std::int32_t x,
                                                      std::int32_t y) {
  std::error_code ec;
  // The error is not examined here: if the directory is still absent, the write below fails and
  // returns its own text.
  fs::create_directories(data_dir, ec);
  return write_file_bytes(data_dir / kWindowPosFile, fmt::format("{} {}\n", x, y), false);
}

std::optional<ScreenPoint> apply_window_placement(DisplayBackend& backend, NativeWindow window,
                                                  const WindowPlacement& placement) {
  return apply_window_placement(backend, window, placement, std::cerr);
}

std::optional<ScreenPoint> apply_window_placement(DisplayBackend& backend, NativeWindow window,
                                                  const WindowPlacement& placement, std::ostream& err) {
  if (window == nullptr) return std::nullopt;
  if (const auto* pos = std::get_if<WindowPlacement::Position>(&placement.value)) {
    backend.move_window(window, pos->x, pos->y);
    return ScreenPoint{pos->x, pos->y};
  }
  const auto n = std::get<WindowPlacement::Monitor>(placement.value).n;
  auto monitors = list_monitors(backend);
  // The number may come from the user unchecked, and the monitor list may have changed since it
  // was chosen. Zero has to be caught before the n - 1 below.
  if (n == 0 || n > monitors.size()) {
    err << fmt::format("qov-lite: монитор {} не найден (доступно: {}); окно остаётся на месте\n", n,
                       monitors.size());
    err.flush();
    return std::nullopt;
  }
  const MonitorInfo& m = monitors[n - 1];
  // Used when the backend cannot tell the window's size.
  std::int32_t width = kFallbackWidth;
  std::int32_t height = kFallbackHeight;
  if (auto rect = backend.window_rect(window)) {
    // Keeps the size at 1 or more even for an empty or reversed rectangle.
    width = std::max(wrap_sub(rect->right, rect->left), 1);
    height = std::max(wrap_sub(rect->bottom, rect->top), 1);
  }
  // Half the spare space goes on each side: a 1180 by 760 window on a 1920 by 1080 monitor at (0,
  // 0) lands at x = 370, y = 160.
  std::int32_t x = wrap_add(m.left, wrap_sub(wrap_sub(m.right, m.left), width) / 2);
  std::int32_t y = wrap_add(m.top, wrap_sub(wrap_sub(m.bottom, m.top), height) / 2);
  // A window larger than the monitor gives a negative offset, such as -90 for 1180 on 1000.
  // Clamping keeps the top-left corner on the monitor and lets the excess run off the right or
  // bottom.
  x = std::max(x, m.left);
  y = std::max(y, m.top);
  backend.move_window(window, x, y);
  return ScreenPoint{x, y};
}

// Each source is tried in turn, and one that cannot be parsed is passed over silently, so a
// malformed "--pos" still lets "--monitor" or the saved position decide.
std::optional<WindowPlacement> choose_window_placement(std::span<const std::string> args, const Env& env,
                                                       const DataDir& data_dir,
                                                       std::span<const MonitorInfo> monitors) {
  if (auto text = option_value(args, "--pos")) {
    if (auto pos = parse_position_arg(*text))
      return WindowPlacement{WindowPlacement::Position{pos->x, pos->y}};
  }
  if (auto selector = monitor_selector_source(option_value(args, "--monitor"), env)) {
    // A number beyond the monitor count is accepted here and ends the choice; applying it then
    // prints the message and leaves the window in place.
    if (auto n = parse_monitor_selector(*selector, monitors))
      return WindowPlacement{WindowPlacement::Monitor{*n}};
  }
  if (auto saved = load_window_position(data_dir, monitors)) {
    return WindowPlacement{WindowPlacement::Position{saved->x, saved->y}};
  }
  // With a single monitor and nothing else given there is no placement, and the caller gets an
  // empty result.
  if (auto n = first_secondary_monitor_number(monitors)) return WindowPlacement{WindowPlacement::Monitor{*n}};
  return std::nullopt;
}

}  // namespace qov
