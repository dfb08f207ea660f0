#pragma once
// Tasks: the effects an update step asks of the runtime, as plain data. The runtime runs them after the
// view has been rebuilt and laid out, so bounds queries see the new tree.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"

namespace qov::ui {

// The native window handle: the HWND on Windows, the X11 window id here.
struct WindowHandle {
  std::uintptr_t value = 0;
};

using WindowId = std::uint64_t;

// Bounds in layout space; for a scrollable, `content` is its whole content, unscrolled.
struct WidgetBounds {
  Rect bounds;
  Rect content;
};

template <class M>
struct Task {
  struct ScrollToEnd {
    std::string id;
  };
  struct ScrollTo {
    std::string id;
    float offset_y = 0;
  };
  // Centres the row with this key of the lazy list in the scrollable `id`, and keeps it there until the
  // user scrolls.
  struct ScrollToRow {
    std::string id;
    std::uint64_t row = 0;
  };
  // Reports the bounds of the widgets with these ids (absent when not in the tree); the returned task runs
  // next.
  struct QueryBounds {
    std::vector<std::string> ids;
    std::function<Task<M>(const std::vector<std::optional<WidgetBounds>>&)> then;
  };
  struct Focus {
    std::string key;
  };
  struct WriteClipboard {
    std::string text;
  };
  struct RaiseWindow {};
  struct CloseWindow {};
  struct Deliver {
    M message;
  };
  struct QueryWindowHandle {
    std::function<M(WindowHandle)> then;
  };
  struct QueryScaleFactor {
    std::function<M(float)> then;
  };
  // Runs off the GUI thread; its message, if any, comes back through the update step.
  struct Background {
    std::function<std::optional<M>()> work;
  };

  using Effect =
      std::variant<ScrollToEnd, ScrollTo, ScrollToRow, QueryBounds, Focus, WriteClipboard, RaiseWindow,
                   CloseWindow, Deliver, QueryWindowHandle, QueryScaleFactor, Background>;

  std::vector<Effect> effects;

  Task() = default;
  Task(Effect e) { effects.push_back(std::move(e)); }

  static Task none() { return {}; }
  static Task batch(std::vector<Task> tasks) {
    Task t;
    for (Task& x : tasks) t.append(std::move(x));
    return t;
  }
  static Task scroll_to_end(std::string id) { return Task(ScrollToEnd{std::move(id)}); }
  static Task scroll_to(std::string id, float offset_y) { return Task(ScrollTo{std::move(id), offset_y}); }
  static Task scroll_to_row(std::string id, std::uint64_t row) {
    return Task(ScrollToRow{std::move(id), row});
  }
  static Task query_bounds(std::vector<std::string> ids,
                           std::function<Task<M>(const std::vector<std::optional<WidgetBounds>>&)> then) {
    return Task(QueryBounds{std::move(ids), std::move(then)});
  }
  static Task focus(std::string key) { return Task(Focus{std::move(key)}); }
  static Task write_clipboard(std::string text) { return Task(WriteClipboard{std::move(text)}); }
  static Task raise_window() { return Task(RaiseWindow{}); }
  static Task close_window() { return Task(CloseWindow{}); }
  static Task deliver(M message) { return Task(Deliver{std::move(message)}); }
  static Task window_handle(std::function<M(WindowHandle)> then) {
    return Task(QueryWindowHandle{std::move(then)});
  }
  static Task scale_factor(std::function<M(float)> then) { return Task(QueryScaleFactor{std::move(then)}); }
  static Task background(std::function<std::optional<M>()> work) { return Task(Background{std::move(work)}); }

  Task& append(Task other) {
    for (Effect& e : other.effects) effects.push_back(std::move(e));
    return *this;
  }
  bool empty() const { return effects.empty(); }
};

}  // namespace qov::ui
