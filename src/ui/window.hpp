#pragma once
// The platform window of the toolkit: an SDL window drawn by the software SDL_Renderer (no GL stack), Dear
// ImGui for input and draw lists, and the input bridge that takes Enter, Up, Down and Escape from the SDL
// events before ImGui sees them. Untyped: the typed runtime (runtime.hpp) turns its interactions into
// messages.
//
// Implements: window, fonts, frames, scrollables by id, focus, clipboard, raise, native handle, screenshots.
// Not implemented: several windows, IME composition display, horizontal scrolling.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/events.hpp"
#include "ui/fonts.hpp"
#include "ui/image.hpp"
#include "ui/lazy_list.hpp"
#include "ui/node.hpp"
#include "ui/task.hpp"

namespace qov::ui {

struct WindowSettings {
  std::string title = "Qov Zura";
  int width = 1180;
  int height = 760;
  float text_size = 16;
  FontPaths fonts;
  // The window cannot be made smaller than this (0: no limit).
  int min_width = 0;
  int min_height = 0;
};

// Something the user did to a control during a frame.
struct Interaction {
  enum class Kind { Press, Input, Submit, Action, Change };
  Kind kind = Kind::Press;
  std::shared_ptr<const Handler> handler;
  std::string text;
  EditorAction action;
  double number = 0;
};

// What an editor's key binding made of a routed key.
enum class BindingOutcome { Default, Ignore, Custom };

class Window {
 public:
  static std::expected<std::unique_ptr<Window>, std::string> open(const WindowSettings& settings);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Asks the typed layer what the focused editor's binding does with a key; a Custom outcome has already
  // queued its message there.
  void set_binding_router(std::function<BindingOutcome(const Handler& binding, const KeyPress&)> router);

  // Blocks until an event arrives (timeout_ms < 0: no limit), then handles every pending event.
  // Returns false when nothing arrived in time.
  bool wait_events(int timeout_ms);
  // Input events wait for a frame to be drawn first; `wait_events` takes them without blocking.
  bool holds_input() const;
  std::vector<KeyEvent> take_key_events();
  std::vector<WindowEvent> take_window_events();
  bool close_requested() const;
  // Input that may change what ImGui shows arrived since the last frame.
  bool had_input() const;

  Size size() const;
  float default_text_size() const;
  const TextMetrics& metrics() const;

  // Lays out nothing: `root` must be laid out for `size()`. Runs ImGui's frame and reports interactions;
  // paints and presents only when the picture differs from the one on screen.
  std::vector<Interaction> frame(Node& root);
  std::uint64_t frames_run() const;
  std::uint64_t frames_presented() const;
  // A frame is still needed to settle what the last one started (a focus request).
  bool wants_frame() const;

  void scroll_to_end(const std::string& id);
  void scroll_to(const std::string& id, float offset_y);
  void scroll_to_row(const std::string& id, std::uint64_t row);
  // The places of the lazy lists, for layout.
  LazyLists& lazy_lists();
  // A lazy list must be laid out again before the next frame: the view moved past the rows it built.
  bool needs_layout() const;
  // The vertical offset the scrollable with this id was last drawn at.
  float scroll_offset(const std::string& id) const;
  void focus(const std::string& key);
  void write_clipboard(const std::string& text);
  void raise();
  WindowHandle native_handle() const;
  float scale_factor() const;

  // The SDL_Window, for tests and benchmarks that move the mouse or time the first frame.
  void* sdl_window() const;

  // The pixels last presented, read back from the renderer.
  std::expected<RgbaImage, std::string> screenshot() const;

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes an RGBA image as PNG.
std::expected<void, std::string> write_png(const std::string& path, const RgbaImage& image);

// Finds the node with this widget id in a laid-out tree.
const Node* find_node_by_id(const Node& root, std::string_view id);

}  // namespace qov::ui
