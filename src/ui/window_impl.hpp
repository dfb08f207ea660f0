#pragma once
// The insides of `Window` shared by its source files, which are split by job:
//   window.cpp        opening, the event pump, frames, scrolling, focus, clipboard, screenshots
//   input_bridge.cpp  SDL events to key and window events; Enter, Up, Down and Escape taken before ImGui
//   paint.cpp         boxes, texts, buttons and scrollables, and the walk over the tree
//   paint_inputs.cpp  text inputs with their editing state
//   paint_editor.cpp  editors: ImGui edits the text, the editor wraps, draws and places the caret itself
//   paint_media.cpp   sliders, images and their texture cache
// Not for use outside src/ui.

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/editor_lines.hpp"
#include "ui/editor_slots.hpp"
#include "ui/frame_record.hpp"
#include "ui/window.hpp"

namespace qov::ui {
namespace window_detail {

// The SDL event type that `wake_ui` pushes; 0 while no window is open.
extern std::atomic<Uint32> g_wake_event;

inline ImU32 col(Color c) {
  return c.packed();
}
inline ImVec4 vec(Color c) {
  return ImVec4(c.r, c.g, c.b, c.a);
}

struct ScrollState {
  bool relative = false;
  float relative_y = 0;
  float offset = 0;
  bool apply = false;
  float last_max = -1;
  float shown = 0;  // the offset drawn last
};

// Per text input or editor, by key: the text buffer ImGui edits and what is to be forced into it. ImGui's
// buffer holds the toolkit's form of the text (editor_slots.hpp); offsets in it are of that form.
struct WidgetState {
  std::string buffer;
  std::string text;     // the application's text the widget last took
  std::string shown;    // its toolkit form: what the buffer holds while nobody edits it
  bool synced = false;  // `text` and `shown` are set
  bool exact = true;    // `shown` stands for `text` without loss: the widget may edit it
  bool plain = true;    // `shown` is `text` byte for byte
  std::uint64_t revision = 0;
  bool force = false;
  std::size_t want_cursor = 0;
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  bool hovered = false;
  std::uint64_t seen = 0;            // frame it was last drawn in
  std::optional<EditorAction> sent;  // the editor's last reported action
  // Editors only: the first line shown, a selection drag in progress, the x that Up and Down keep.
  std::size_t top_line = 0;
  float scroll = 0;  // top_line in pixels
  bool dragging = false;
  std::optional<float> goal_x;
  std::size_t goal_cursor = 0;
  std::size_t shown_cursor = 0;
  std::size_t shown_size = 0;
  // Given the keyboard by the application: the caret and selection it starts with (toolkit offsets),
  // until the frame `focus_until`.
  std::optional<std::pair<std::size_t, std::size_t>> focus_place;
  std::uint64_t focus_until = 0;
  // The drawn lines of `laid_text` (a copy of the buffer), kept while it, the width and the size stay.
  std::string laid_text;
  float laid_width = 0;
  float laid_size = 0;
  std::optional<EditorLines> laid;
};

// Takes `text` as the application's text of the widget (its toolkit form computed once per change).
void take_text(WidgetState& w, const std::string& text, CharSlots& slots);
// Offsets of the widget's buffer in the application's text.
std::size_t text_offset_of(const WidgetState& w, std::size_t shown, const CharSlots& slots);

// The drawn lines of an editor's `text` (its toolkit form), kept in `w` until the text, width or size change.
const EditorLines& lines_of(WidgetState& w, std::string_view text, float size, float width,
                            const TextMetrics& metrics);

// Puts the text the application set into ImGui's buffer, when it asked for that, with the caret it wants.
// True when it did.
bool apply_forced_text(ImGuiInputTextCallbackData* d, WidgetState& w);
// Puts typed text that ImGui's own input would have changed (`Window::Impl::typed`) in place of the
// selection. True when it did.
bool insert_typed(ImGuiInputTextCallbackData* d, std::string& typed);

// Measures a text already in the toolkit's form as it is drawn: no mapping, its glyphs added first.
class ShownMetrics final : public TextMetrics {
 public:
  explicit ShownMetrics(const FontSet* fonts) : fonts_(fonts) {}
  float width(std::string_view shown, float size, bool bold) const override;

 private:
  const FontSet* fonts_;
};

// Inputs not drawn for this many frames lose their editing state (rebuilt from the value when back).
constexpr std::uint64_t kForgetAfterFrames = 600;

// One prepared texture per image, drawn size and corner radii.
struct TextureKey {
  const RgbaImage* image;
  int width;
  int height;
  Radius radius;
  bool operator==(const TextureKey&) const = default;
};

struct TextureKeyHash {
  std::size_t operator()(const TextureKey& k) const {
    std::size_t h = std::hash<const void*>()(k.image);
    for (float f : {static_cast<float>(k.width), static_cast<float>(k.height), k.radius.top_left,
                    k.radius.top_right, k.radius.bottom_right, k.radius.bottom_left}) {
      h = h * 1000003u ^ std::hash<float>()(f);
    }
    return h;
  }
};

struct TextureEntry {
  std::weak_ptr<const RgbaImage> owner;
  SDL_Texture* texture = nullptr;
};

// Textures in the window surface's own channel order (ARGB8888), so the software blitter takes its fast,
// specialised path for blending with a colour modulation.
std::vector<std::uint32_t> to_argb(const std::uint8_t* rgba, int w, int h);
SDL_Texture* make_texture(SDL_Renderer* r, const std::vector<std::uint32_t>& argb, int w, int h);

// A background and a border with four corner radii.
void draw_box(ImDrawList* dl, const ImRect& r, std::optional<Color> background, const Border& border);

// Pixels per logical unit: what the renderer draws against the window's size.
float scale_of(SDL_Window* window, SDL_Renderer* renderer);

inline WindowEvent window_event(WindowEvent::Kind kind, float x = 0, float y = 0) {
  WindowEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

inline Interaction interaction(Interaction::Kind kind, std::shared_ptr<const Handler> handler) {
  Interaction i;
  i.kind = kind;
  i.handler = std::move(handler);
  return i;
}

inline ImGuiID child_seed(ImGuiID seed, std::size_t index) {
  const auto i = static_cast<unsigned>(index);
  return ImHashData(&i, sizeof(i), seed);
}

}  // namespace window_detail

struct Window::Impl {
  using ScrollState = window_detail::ScrollState;
  using WidgetState = window_detail::WidgetState;
  using TextureKey = window_detail::TextureKey;
  using TextureEntry = window_detail::TextureEntry;
  using TextureKeyHash = window_detail::TextureKeyHash;

  WindowSettings settings;
  BakedFonts baked;  // its first atlas is the context's; outlives the context
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ImGuiContext* ctx = nullptr;
  SDL_Texture* font_texture = nullptr;
  int font_texture_height = 0;
  bool sdl_up = false;
  bool backend_up = false;  // ImGui's SDL back-end, started after the first frame
  FontSet fonts;
  window_detail::ShownMetrics shown_metrics{&fonts};
  std::function<BindingOutcome(const Handler&, const KeyPress&)> router;

  std::vector<KeyEvent> keys;
  std::vector<WindowEvent> window_events;
  bool close = false;
  bool input = true;
  // ImGui keeps only whether a key is down, and applies typed text before keys within a frame; so after a
  // key or text the next frame has not seen yet, the following key waits for that frame (and text waits
  // after a key), else a quick press is missed or text lands out of order or after a send cleared it.
  std::deque<SDL_Event> held;
  bool fed_key = false;
  bool fed_text = false;
  // Typed text ImGui's own input would change (characters beyond its 16 bits, private-use ones), in the
  // toolkit's form, for the widget with the keyboard in the frame `typed_frame`; after it, dropped.
  std::string typed;
  std::uint64_t typed_frame = 0;
  std::string clipboard;  // the toolkit's form of the clipboard ImGui last asked for

  std::unordered_map<ImGuiID, ScrollState> scrolls;
  LazyLists lists;
  std::unordered_map<std::string, WidgetState> widgets;
  std::string pending_focus;
  std::string refocus;    // asked for during this frame, for the next one
  int settle_frames = 0;  // frames still to draw before the state on screen is the final one

  // The text widget that had the keyboard in the last frame.
  ImGuiID active_id = 0;
  std::shared_ptr<const Handler> active_binding;
  bool active_is_editor = false;

  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  FrameRecord shown;
  bool unpainted = false;  // the last frame was run but left unpainted, for the one after it
  // Counts every change of a texture's pixels that the draw data does not show (rows written into the
  // font texture, a texture destroyed whose address a new one may take).
  std::uint64_t texture_revision = 0;
  std::unordered_map<TextureKey, TextureEntry, TextureKeyHash> textures;
  std::vector<Interaction> out;

  ~Impl();

  // False: the event must wait for the next frame.
  bool handle(SDL_Event& e);
  // ImGui's clipboard in the toolkit's form, the system's in the application's.
  void map_clipboard();
  CharSlots& slots() { return fonts.glyphs()->slots(); }
  // The typed text for the widget with the keyboard now; empty when it came in an earlier frame.
  std::string& typed_now();
  void start_backend();
  // Paints `data` where it differs from the picture on screen and presents it.
  void paint_changes(const ImDrawData& data);
  // The screen lost or resized what was drawn: the next frame paints whatever it draws.
  void note_screen_change(const SDL_Event& e);
  // Makes the font texture match the glyph cache: a new one after it grew, else the rows written.
  bool sync_font_texture();
  void paint(const Node& n, ImVec2 off, Color text, ImGuiID seed);
  void paint_text(const Node& n, const ImRect& r, Color inherited);
  void paint_button(const Node& n, const ImRect& r, ImVec2 off, ImGuiID seed);
  void paint_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text, ImGuiID seed);
  void paint_lazy_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text, ImGuiID seed);
  void paint_input(const Node& n, const ImRect& r);
  void paint_editor(const Node& n, const ImRect& r);
  void paint_slider(const Node& n, const ImRect& r, ImGuiID seed);
  void paint_image(const Node& n, const ImRect& r);
  SDL_Texture* texture_for(const ImageHandle& image, int width, int height, const Radius& radius);
  void push_frame_style(float text_size, float height, const Padding& padding, float radius);
  void pop_frame_style();
};

}  // namespace qov::ui
