/*
 * Puts monitors in a fixed order and answers questions about them by position. A monitor's number
 * is its index in the given span plus one, so it is meaningful only while callers pass the same
 * sorted list. The lookups take the span as it comes and do not sort it themselves.
 */
#include "config/monitors.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace qov {

std::vector<MonitorInfo> sort_monitors(std::vector<MonitorInfo> monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
    // A monitor at left -1920 comes before one at 0. Equal corners, as with mirrored screens, keep
    // the system's order.
    return a.left != b.left ? a.left < b.left : a.top < b.top;
  });
  return monitors;
}

std::vector<MonitorInfo> list_monitors(DisplayBackend& backend) {
  return sort_monitors(backend.enumerate_monitors());
}

bool point_on_any_monitor(std::span<const MonitorInfo> monitors, std::int32_t x, std::int32_t y) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) {
    // With left 0 and right 1920, x = 1919 is inside and 1920 belongs to the neighbour, so
    // adjoining monitors never share a point.
    return m.left <= x && x < m.right && m.top <= y && y < m.bottom;
  });
}

MonitorNumber primary_monitor_number(std::span<const MonitorInfo> monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i + 1;
  }
  return 1;
}

std::optional<MonitorNumber> first_secondary_monitor_number(std::span<const MonitorInfo> monitors) {
  // A lone monitor is never secondary, even when it is not marked primary.
  if (monitors.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (!monitors[i].primary) return i + 1;
  }
  return std::nullopt;
}

std::string format_monitor_list(std::span<const MonitorInfo> monitors) {
  if (monitors.empty()) return "мониторы: не удалось получить список\n";
  std::string out;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    // Wrapping subtraction: the rectangle comes from the system and is not trusted to be ordered.
    auto w =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m.right) - static_cast<std::uint32_t>(m.left));
    auto h =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(m.bottom) - static_cast<std::uint32_t>(m.top));
    out += fmt::format("монитор {}: {}x{} @ ({}, {}){}\n", i + 1, w, h, m.left, m.top,
                       m.primary ? " (основной)" : "");
  }
  return out;
}

}  // namespace qov
