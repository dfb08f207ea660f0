#include "ui/window.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <thread>
#include <unordered_map>
#include <utility>

#include "ui/image_prep.hpp"
#include "ui/layout.hpp"
#include "ui/native_handle.hpp"
#include "ui/sdl_draw.hpp"
#include "ui/shapes.hpp"

namespace qov::ui {
namespace {

std::atomic<Uint32> g_wake_event{0};

ImU32 col(Color c) {
  return c.packed();
}
ImVec4 vec(Color c) {
  return ImVec4(c.r, c.g, c.b, c.a);
}

Key translate_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_UP:
      return Key::ArrowUp;
    case SDLK_DOWN:
      return Key::ArrowDown;
    case SDLK_LEFT:
      return Key::ArrowLeft;
    case SDLK_RIGHT:
      return Key::ArrowRight;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_DELETE:
      return Key::Delete;
    default:
      return Key::Other;
  }
}

Modifiers translate_mods(Uint16 m) {
  return Modifiers{(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0, (m & KMOD_GUI) != 0};
}

// Keys a text widget or an editor's binding acts on; letters only type through text events.
bool edits_text(const SDL_Keysym& k) {
  if ((k.mod & (KMOD_CTRL | KMOD_GUI)) != 0) return true;
  switch (k.sym) {
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
    case SDLK_INSERT:
      return true;
    default:
      return translate_key(k.sym) != Key::Other;
  }
}

bool routed(Key k) {
  return k == Key::Enter || k == Key::Escape || k == Key::ArrowUp || k == Key::ArrowDown;
}

struct ScrollState {
  bool relative = false;
  float relative_y = 0;
  float offset = 0;
  bool apply = false;
  float last_max = -1;
  float shown = 0;  // the offset drawn last
};

// Per text input or editor, by key: the text buffer ImGui edits and what is to be forced into it.
struct WidgetState {
  std::string buffer;
  std::uint64_t revision = 0;
  bool force = false;
  std::size_t want_cursor = 0;
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  bool hovered = false;
  std::uint64_t seen = 0;            // frame it was last drawn in
  std::optional<EditorAction> sent;  // the editor's last reported action
};

// Inputs not drawn for this many frames lose their editing state (rebuilt from the value when back).
constexpr std::uint64_t kForgetAfterFrames = 600;

int input_callback(ImGuiInputTextCallbackData* d) {
  auto* w = static_cast<WidgetState*>(d->UserData);
  if (w->force) {
    w->force = false;
    const std::string target = w->buffer;
    d->DeleteChars(0, d->BufTextLen);
    d->InsertChars(0, target.data(), target.data() + target.size());
    const int pos = static_cast<int>(std::min(w->want_cursor, target.size()));
    d->CursorPos = d->SelectionStart = d->SelectionEnd = pos;
  }
  w->cursor = static_cast<std::size_t>(d->CursorPos);
  const int other = d->SelectionStart == d->CursorPos ? d->SelectionEnd : d->SelectionStart;
  w->anchor = static_cast<std::size_t>(other);
  return 0;
}

// Textures in the window surface's own channel order (ARGB8888), so the software blitter takes its fast,
// specialised path for blending with a colour modulation.
std::vector<std::uint32_t> to_argb(const std::uint8_t* rgba, int w, int h) {
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const std::uint8_t* p = rgba + i * 4;
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return argb;
}

SDL_Texture* make_texture(SDL_Renderer* r, const std::vector<std::uint32_t>& argb, int w, int h) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (t == nullptr) return nullptr;
  SDL_UpdateTexture(t, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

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

void path_rounded(ImDrawList* dl, ImVec2 a, ImVec2 b, Radius r) {
  // Arcs that meet exactly would leave a zero-length segment, which the anti-aliased stroke turns into a
  // spike.
  const float limit = std::max(0.0f, std::min(b.x - a.x, b.y - a.y) * 0.5f - 0.5f);
  const float tl = std::clamp(r.top_left, 0.0f, limit);
  const float tr = std::clamp(r.top_right, 0.0f, limit);
  const float br = std::clamp(r.bottom_right, 0.0f, limit);
  const float bl = std::clamp(r.bottom_left, 0.0f, limit);
  constexpr float pi = 3.14159265358979f;
  if (tl > 0)
    dl->PathArcTo(ImVec2(a.x + tl, a.y + tl), tl, pi, pi * 1.5f);
  else
    dl->PathLineTo(a);
  if (tr > 0)
    dl->PathArcTo(ImVec2(b.x - tr, a.y + tr), tr, pi * 1.5f, pi * 2.0f);
  else
    dl->PathLineTo(ImVec2(b.x, a.y));
  if (br > 0)
    dl->PathArcTo(ImVec2(b.x - br, b.y - br), br, 0.0f, pi * 0.5f);
  else
    dl->PathLineTo(b);
  if (bl > 0)
    dl->PathArcTo(ImVec2(a.x + bl, b.y - bl), bl, pi * 0.5f, pi);
  else
    dl->PathLineTo(ImVec2(a.x, b.y));
}

void draw_box(ImDrawList* dl, const ImRect& r, std::optional<Color> background, const Border& border) {
  if (r.GetWidth() <= 0 || r.GetHeight() <= 0) return;
  const bool has_border = border.width > 0 && border.color.a > 0;
  const bool opaque = background && background->a >= 1.0f;
  if (has_border && opaque) {
    // Border colour under the background inset by the border width: crisp, and no stroke geometry.
    const float w = border.width;
    const Radius& o = border.radius;
    fill_rounded_rect(dl, r.Min, r.Max, o, col(border.color));
    const Radius inner(std::max(o.top_left - w, 0.0f), std::max(o.top_right - w, 0.0f),
                       std::max(o.bottom_right - w, 0.0f), std::max(o.bottom_left - w, 0.0f));
    fill_rounded_rect(dl, ImVec2(r.Min.x + w, r.Min.y + w), ImVec2(r.Max.x - w, r.Max.y - w), inner,
                      col(*background));
    return;
  }
  if (background && background->a > 0) fill_rounded_rect(dl, r.Min, r.Max, border.radius, col(*background));
  if (has_border) {
    const float h = border.width * 0.5f;
    const Radius& o = border.radius;
    const Radius inner(std::max(o.top_left - h, 0.0f), std::max(o.top_right - h, 0.0f),
                       std::max(o.bottom_right - h, 0.0f), std::max(o.bottom_left - h, 0.0f));
    path_rounded(dl, ImVec2(r.Min.x + h, r.Min.y + h), ImVec2(r.Max.x - h, r.Max.y - h), inner);
    dl->PathStroke(col(border.color), ImDrawFlags_Closed, border.width);
  }
}

WindowEvent window_event(WindowEvent::Kind kind, float x = 0, float y = 0) {
  WindowEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

Interaction interaction(Interaction::Kind kind, std::shared_ptr<const Handler> handler) {
  Interaction i;
  i.kind = kind;
  i.handler = std::move(handler);
  return i;
}

// Pixels per logical unit: what the renderer draws against the window's size.
float scale_of(SDL_Window* window, SDL_Renderer* renderer) {
  int ww = 0;
  int wh = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  if (SDL_GetRendererOutputSize(renderer, &pw, &ph) != 0 || ww <= 0) return 1.0f;
  return static_cast<float>(pw) / static_cast<float>(ww);
}

ImGuiID child_seed(ImGuiID seed, std::size_t index) {
  const auto i = static_cast<unsigned>(index);
  return ImHashData(&i, sizeof(i), seed);
}

}  // namespace

void wake_ui() {
  const Uint32 type = g_wake_event.load();
  if (type == 0) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

struct Window::Impl {
  WindowSettings settings;
  BakedFonts baked;  // its first atlas is the context's; outlives the context
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ImGuiContext* ctx = nullptr;
  SDL_Texture* font_texture = nullptr;
  bool sdl_up = false;
  FontSet fonts;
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

  std::unordered_map<ImGuiID, ScrollState> scrolls;
  std::unordered_map<std::string, WidgetState> widgets;
  std::string pending_focus;
  std::string refocus;    // asked for during this frame, for the next one
  int settle_frames = 0;  // frames still to draw before the state on screen is the final one

  // The text widget that had the keyboard in the last frame.
  ImGuiID active_id = 0;
  std::shared_ptr<const Handler> active_binding;
  bool active_is_editor = false;

  std::uint64_t frames = 0;
  std::unordered_map<TextureKey, TextureEntry, TextureKeyHash> textures;
  std::vector<Interaction> out;

  ~Impl() {
    for (auto& [k, t] : textures) SDL_DestroyTexture(t.texture);
    if (ctx != nullptr) {
      ImGui::SetCurrentContext(ctx);
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(ctx);
    }
    if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    g_wake_event.store(0);
    if (sdl_up) SDL_Quit();
  }

  // False: the event must wait for the next frame.
  bool handle(SDL_Event& e);
  void paint(const Node& n, ImVec2 off, Color text, ImGuiID seed);
  void paint_text(const Node& n, const ImRect& r, Color inherited);
  void paint_button(const Node& n, const ImRect& r, ImVec2 off, ImGuiID seed);
  void paint_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text, ImGuiID seed);
  void paint_input(const Node& n, const ImRect& r);
  void paint_editor(const Node& n, const ImRect& r);
  void paint_slider(const Node& n, const ImRect& r, ImGuiID seed);
  void paint_image(const Node& n, const ImRect& r);
  SDL_Texture* texture_for(const ImageHandle& image, int width, int height, const Radius& radius);
  void push_frame_style(float text_size, float height, const Padding& padding, float radius);
  void pop_frame_style();
};

bool Window::Impl::handle(SDL_Event& e) {
  const bool editing_key = (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && edits_text(e.key.keysym);
  if (editing_key && (fed_key || fed_text)) return false;
  if (e.type == SDL_TEXTINPUT && fed_key) return false;
  switch (e.type) {
    case SDL_QUIT:
      close = true;
      window_events.push_back(window_event(WindowEvent::Kind::CloseRequested));
      return true;
    case SDL_WINDOWEVENT: {
      WindowEvent we;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED:
          we = window_event(WindowEvent::Kind::Moved, static_cast<float>(e.window.data1),
                            static_cast<float>(e.window.data2));
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          we = window_event(WindowEvent::Kind::Resized, static_cast<float>(e.window.data1),
                            static_cast<float>(e.window.data2));
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          we.kind = WindowEvent::Kind::Focused;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          we.kind = WindowEvent::Kind::Rescaled;
          we.scale = scale_of(window, renderer);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          we.kind = WindowEvent::Kind::Unfocused;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          close = true;
          we.kind = WindowEvent::Kind::CloseRequested;
          break;
        default:
          we.kind = WindowEvent::Kind::RedrawRequested;
          break;
      }
      if (e.window.event != SDL_WINDOWEVENT_RESIZED) window_events.push_back(we);
      ImGui_ImplSDL2_ProcessEvent(&e);
      input = true;
      return true;
    }
    case SDL_DROPFILE:
      if (e.drop.file != nullptr) {
        WindowEvent we = window_event(WindowEvent::Kind::FileDropped);
        we.path = e.drop.file;
        SDL_free(e.drop.file);
        window_events.push_back(std::move(we));
      }
      return true;
    case SDL_DROPTEXT:
      // Dragged text is not taken; SDL hands over the copy and it must be freed.
      SDL_free(e.drop.file);
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyEvent ke;
      ke.kind = e.type == SDL_KEYDOWN ? KeyEvent::Kind::Pressed : KeyEvent::Kind::Released;
      ke.key = translate_key(e.key.keysym.sym);
      ke.modifiers = translate_mods(e.key.keysym.mod);
      ke.repeat = e.key.repeat != 0;
      ke.scancode = static_cast<int>(e.key.keysym.scancode);
      keys.push_back(ke);
      input = true;
      fed_key = fed_key || editing_key;
      if (routed(ke.key)) {
        ImGui::SetCurrentContext(ctx);
        const bool editor_focused = active_is_editor && active_id != 0 && ImGui::GetActiveID() == active_id;
        if (ke.kind == KeyEvent::Kind::Pressed && editor_focused && active_binding && router) {
          const BindingOutcome o = router(*active_binding, KeyPress{ke.key, ke.modifiers, ke.repeat, true});
          if (o != BindingOutcome::Default) return true;
        }
        // ImGui reverts an active text widget on Escape; the user's text is never to be lost.
        if (ke.key == Key::Escape) return true;
      }
      ImGui_ImplSDL2_ProcessEvent(&e);
      return true;
    }
    default:
      if (e.type == g_wake_event.load()) return true;
      if (e.type == SDL_TEXTINPUT) fed_text = true;
      if (ImGui_ImplSDL2_ProcessEvent(&e)) input = true;
      return true;
  }
}

void Window::Impl::push_frame_style(float text_size, float height, const Padding& padding, float radius) {
  ImFont* f = fonts.pick(text_size, false);
  ImGui::PushFont(f);
  const float pad_y = std::max(0.0f, std::floor((height - f->FontSize) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.left, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
}

void Window::Impl::pop_frame_style() {
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
}

void Window::Impl::paint(const Node& n, ImVec2 off, Color text, ImGuiID seed) {
  const ImRect r(n.bounds.x + off.x, n.bounds.y + off.y, n.bounds.right() + off.x, n.bounds.bottom() + off.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImRect clip(dl->GetClipRectMin(), dl->GetClipRectMax());
  if (!clip.Overlaps(r)) return;
  switch (n.kind) {
    case NodeKind::Text:
      paint_text(n, r, text);
      return;
    case NodeKind::Space:
      return;
    case NodeKind::Container:
    case NodeKind::Row:
    case NodeKind::Column:
    case NodeKind::WrapRow: {
      if (n.style) {
        draw_box(dl, r, n.style->background, n.style->border);
        if (n.style->text_color) text = *n.style->text_color;
      }
      if (n.clip) ImGui::PushClipRect(r.Min, r.Max, true);
      for (std::size_t i = 0; i < n.children.size(); ++i)
        paint(n.children[i], off, text, child_seed(seed, i));
      if (n.clip) ImGui::PopClipRect();
      return;
    }
    case NodeKind::Button:
      paint_button(n, r, off, seed);
      return;
    case NodeKind::Scrollable:
      paint_scrollable(n, r, off, text, seed);
      return;
    case NodeKind::TextInput:
      paint_input(n, r);
      return;
    case NodeKind::Editor:
      paint_editor(n, r);
      return;
    case NodeKind::Slider:
      paint_slider(n, r, seed);
      return;
    case NodeKind::Image:
      paint_image(n, r);
      return;
  }
}

void Window::Impl::paint_text(const Node& n, const ImRect& r, Color inherited) {
  const TextData& t = *n.text;
  const float size = text_size_of(t, settings.text_size);
  ImFont* f = fonts.pick(size, t.bold);
  const float lh = line_height_of(size, t.line_height);
  const ImU32 c = col(t.color.value_or(inherited));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float clip_top = dl->GetClipRectMin().y;
  const float clip_bottom = dl->GetClipRectMax().y;
  float y = r.Min.y;
  const char* base = t.content.data();
  for (const TextLine& line : t.lines) {
    if (y + lh >= clip_top && y <= clip_bottom && line.end > line.begin) {
      float x = r.Min.x;
      if (t.align == Align::Center) x += std::floor((r.GetWidth() - line.width) * 0.5f);
      if (t.align == Align::End) x += r.GetWidth() - line.width;
      dl->AddText(f, size, ImVec2(x, std::floor(y + (lh - size) * 0.5f)), c, base + line.begin,
                  base + line.end);
    }
    y += lh;
  }
}

void Window::Impl::paint_button(const Node& n, const ImRect& r, ImVec2 off, ImGuiID seed) {
  const ButtonData& b = *n.button;
  ButtonStatus status = ButtonStatus::Disabled;
  if (b.on_press) {
    const ImGuiID id = ImHashStr("button", 0, seed);
    if (ImGui::ItemAdd(r, id)) {
      bool hovered = false;
      bool held = false;
      const bool pressed = ImGui::ButtonBehavior(r, id, &hovered, &held);
      status =
          held && hovered ? ButtonStatus::Pressed : (hovered ? ButtonStatus::Hovered : ButtonStatus::Active);
      if (pressed) out.push_back(interaction(Interaction::Kind::Press, b.on_press));
    } else {
      status = ButtonStatus::Active;
    }
  }
  const ButtonStyle s = b.style ? b.style(status) : default_button_style(dark_theme(), status);
  draw_box(ImGui::GetWindowDrawList(), r, s.background, s.border);
  for (std::size_t i = 0; i < n.children.size(); ++i)
    paint(n.children[i], off, s.text_color, child_seed(seed, i));
}

void Window::Impl::paint_scrollable(const Node& n, const ImRect& r, ImVec2 off, Color text, ImGuiID seed) {
  const ImGuiID sid = n.id.empty() ? ImHashStr("scroll", 0, seed) : ImHashStr(n.id.c_str());
  ScrollState& ss = scrolls[sid];
  const float max = std::max(n.content_height - r.GetHeight(), 0.0f);
  const bool apply = ss.apply || (ss.relative && max != ss.last_max);
  const float target = ss.relative ? ss.relative_y * max : std::clamp(ss.offset, 0.0f, max);
  ImGui::SetCursorScreenPos(r.Min);
  if (apply) ImGui::SetNextWindowScroll(ImVec2(-1.0f, target));
  ImGui::SetNextWindowContentSize(ImVec2(0.0f, n.content_height));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;
  if (!n.scrollbar) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::BeginChild(sid, ImVec2(r.GetWidth(), r.GetHeight()), false, flags);
  const float sy = ImGui::GetScrollY();
  if (apply) {
    ss.apply = false;
  } else if (std::fabs(sy - target) > 0.5f) {
    ss.relative = false;
    ss.offset = sy;
  }
  ss.last_max = max;
  ss.shown = sy;
  const ImVec2 inner(off.x, off.y - sy);
  for (std::size_t i = 0; i < n.children.size(); ++i) paint(n.children[i], inner, text, child_seed(seed, i));
  ImGui::EndChild();
}

void Window::Impl::paint_input(const Node& n, const ImRect& r) {
  const InputData& in = *n.input;
  WidgetState& w = widgets[in.key];
  w.seen = frames;
  const std::string label = "##" + in.key;
  const ImGuiID wid = ImGui::GetID(label.c_str());
  const bool active = ImGui::GetActiveID() == wid;
  if (w.buffer != in.value) {
    w.buffer = in.value;
    if (active) {
      w.force = true;
      w.want_cursor = std::min(w.cursor, in.value.size());
    }
  }
  const bool enabled = static_cast<bool>(in.on_input);
  const InputStatus status = !enabled    ? InputStatus::Disabled
                             : active    ? InputStatus::Focused
                             : w.hovered ? InputStatus::Hovered
                                         : InputStatus::Active;
  const TextInputStyle s = in.style ? in.style(status) : default_text_input_style(dark_theme(), status);
  draw_box(ImGui::GetWindowDrawList(), r, s.background, s.border);
  push_frame_style(in.text_size, r.GetHeight(), n.padding, s.border.radius.top_left);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(s.value));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, vec(s.placeholder));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, vec(s.selection));
  if (pending_focus == in.key) {
    ImGui::SetKeyboardFocusHere();
    pending_focus.clear();
    settle_frames = 2;  // ImGui activates the widget a frame after the request
  }
  ImGui::SetCursorScreenPos(r.Min);
  ImGui::SetNextItemWidth(r.GetWidth());
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways;
  if (in.on_submit) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
  if (!enabled) flags |= ImGuiInputTextFlags_ReadOnly;
  const bool submitted =
      ImGui::InputTextWithHint(label.c_str(), in.placeholder.c_str(), &w.buffer, flags, input_callback, &w);
  w.hovered = ImGui::IsItemHovered();
  if (ImGui::IsItemActive()) {
    active_id = wid;
    active_binding.reset();
    active_is_editor = false;
  }
  ImGui::PopStyleColor(3);
  pop_frame_style();
  if (enabled && w.buffer != in.value) {
    Interaction i = interaction(Interaction::Kind::Input, in.on_input);
    i.text = w.buffer;
    out.push_back(std::move(i));
  }
  if (submitted && in.on_submit) {
    out.push_back(interaction(Interaction::Kind::Submit, in.on_submit));
    refocus = in.key;  // Enter would otherwise take the keyboard away from the input
  }
}

void Window::Impl::paint_editor(const Node& n, const ImRect& r) {
  const EditorData& ed = *n.editor;
  const EditorContent& c = ed.content;
  WidgetState& w = widgets[ed.key];
  w.seen = frames;
  const std::string label = "##" + ed.key;
  const ImGuiID wid = ImGui::GetID(label.c_str());
  const bool active = ImGui::GetActiveID() == wid;
  // A replaced content (new revision) or one that refused the widget's last action wins over the widget.
  if (c.revision() != w.revision || w.buffer != c.text()) {
    w.revision = c.revision();
    w.buffer = c.text();
    if (active) {
      w.force = true;
      w.want_cursor = c.cursor_offset();
    }
  }
  const bool enabled = static_cast<bool>(ed.on_action);
  const InputStatus status = !enabled    ? InputStatus::Disabled
                             : active    ? InputStatus::Focused
                             : w.hovered ? InputStatus::Hovered
                                         : InputStatus::Active;
  const EditorStyle s = ed.style ? ed.style(status) : default_editor_style(dark_theme(), status);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  draw_box(dl, r, s.background, s.border);
  if (c.text().empty() && !ed.placeholder.empty()) {
    ImFont* f = fonts.pick(ed.text_size, false);
    dl->AddText(f, ed.text_size, ImVec2(r.Min.x + n.padding.left, r.Min.y + n.padding.top),
                col(s.placeholder), ed.placeholder.c_str());
  }
  Padding pad = n.padding;
  ImFont* f = fonts.pick(ed.text_size, false);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad.left, pad.top));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, s.border.radius.top_left);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(s.value));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, vec(s.selection));
  if (pending_focus == ed.key) {
    ImGui::SetKeyboardFocusHere();
    pending_focus.clear();
    settle_frames = 2;  // ImGui activates the widget a frame after the request
  }
  ImGui::SetCursorScreenPos(r.Min);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways;
  if (!enabled) flags |= ImGuiInputTextFlags_ReadOnly;
  ImGui::InputTextMultiline(label.c_str(), &w.buffer, ImVec2(r.GetWidth(), r.GetHeight()), flags,
                            input_callback, &w);
  w.hovered = ImGui::IsItemHovered();
  const bool now_active = ImGui::IsItemActive();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
  if (now_active) {
    active_id = wid;
    active_binding = ed.key_binding;
    active_is_editor = true;
  }
  if (!enabled) return;
  const bool changed = w.buffer != c.text();
  if (changed || (now_active && (w.cursor != c.cursor_offset() || w.anchor != c.anchor_offset()))) {
    EditorAction a;
    a.text = w.buffer;
    a.cursor = now_active ? w.cursor : w.buffer.size();
    a.anchor = now_active ? w.anchor : a.cursor;
    a.edit = changed;
    // An action the application did not apply is not sent again every frame.
    if (w.sent && *w.sent == a) return;
    w.sent = a;
    Interaction i = interaction(Interaction::Kind::Action, ed.on_action);
    i.action = std::move(a);
    out.push_back(std::move(i));
  } else {
    w.sent.reset();
  }
}

void Window::Impl::paint_slider(const Node& n, const ImRect& r, ImGuiID seed) {
  const SliderData& s = *n.slider;
  double v = s.value;
  ImGui::PushOverrideID(seed);
  ImFont* f = fonts.pick(12, false);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(4, std::max(0.0f, (r.GetHeight() - f->FontSize) * 0.5f)));
  ImGui::SetCursorScreenPos(r.Min);
  ImGui::SetNextItemWidth(r.GetWidth());
  if (!s.on_change) ImGui::BeginDisabled();
  const bool changed = ImGui::SliderScalar("##slider", ImGuiDataType_Double, &v, &s.min, &s.max, "");
  if (!s.on_change) ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::PopID();
  if (changed && s.on_change) {
    if (s.step > 0) v = s.min + std::round((v - s.min) / s.step) * s.step;
    v = std::clamp(v, s.min, s.max);
    Interaction i = interaction(Interaction::Kind::Change, s.on_change);
    i.number = v;
    out.push_back(std::move(i));
  }
}

SDL_Texture* Window::Impl::texture_for(const ImageHandle& image, int width, int height,
                                       const Radius& radius) {
  if (!image) return nullptr;
  const TextureKey key{image.get(), width, height, radius};
  auto it = textures.find(key);
  if (it != textures.end()) {
    if (it->second.owner.lock() == image) return it->second.texture;
    SDL_DestroyTexture(it->second.texture);
    textures.erase(it);
  }
  const std::vector<std::uint8_t> px = prepare_image(*image, width, height, radius);
  if (px.empty()) return nullptr;
  SDL_Texture* t = make_texture(renderer, to_argb(px.data(), width, height), width, height);
  if (t == nullptr) return nullptr;
  textures[key] = {image, t};
  return t;
}

// Images are scaled and rounded once per drawn size, then drawn as an exact copy.
void Window::Impl::paint_image(const Node& n, const ImRect& r) {
  const ImageData& d = *n.image;
  if (!d.image || d.image->width <= 0 || d.image->height <= 0) return;
  float x = std::round(r.Min.x);
  float y = std::round(r.Min.y);
  float w = std::round(r.GetWidth());
  float h = std::round(r.GetHeight());
  if (d.fit == ImageFit::Contain) {
    const float iw = static_cast<float>(d.image->width);
    const float ih = static_cast<float>(d.image->height);
    const float scale = std::min(r.GetWidth() / iw, r.GetHeight() / ih);
    const float fw = std::round(iw * scale);
    const float fh = std::round(ih * scale);
    x += std::floor((w - fw) * 0.5f);
    y += std::floor((h - fh) * 0.5f);
    w = fw;
    h = fh;
  }
  SDL_Texture* t = texture_for(d.image, static_cast<int>(w), static_cast<int>(h), d.radius);
  if (t == nullptr) return;
  ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(t), ImVec2(x, y), ImVec2(x + w, y + h));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowSettings& settings) {
  // Software rendering straight into the window surface: no GL stack is loaded.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  // FreeType bakes the fonts while SDL connects to the display and creates the window: the two take about
  // as long, and the first frame waits for both.
  std::expected<BakedFonts, std::string> baked = std::unexpected(std::string());
  std::thread baker([&] { baked = FontSet::bake(settings.fonts); });
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{baker};
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string("SDL: ") + SDL_GetError());
  impl->sdl_up = true;
  impl->window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  settings.width, settings.height, SDL_WINDOW_RESIZABLE);
  if (impl->window == nullptr) return std::unexpected(std::string("SDL окно: ") + SDL_GetError());
  impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  if (impl->renderer == nullptr) return std::unexpected(std::string("SDL renderer: ") + SDL_GetError());
  baker.join();
  if (!baked) return std::unexpected(baked.error());
  impl->baked = std::move(*baked);
  impl->fonts = impl->baked.set;

  IMGUI_CHECKVERSION();
  impl->ctx = ImGui::CreateContext(impl->baked.atlases.front().get());
  ImGui::SetCurrentContext(impl->ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;  // a blinking caret would need timed redraws
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendRendererName = "qov_sdl_software";
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  style.ChildBorderSize = 0;
  style.ScrollbarSize = kScrollbarWidth;
  style.ScrollbarRounding = 4;
  style.ItemSpacing = ImVec2(0, 0);
  style.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  // Lines from the white pixel, not from baked line textures: the software renderer's textured triangles
  // would sample the font atlas, and copies of glyphs after such triangles come out garbled.
  style.AntiAliasedLinesUseTex = false;

  impl->font_texture = make_texture(impl->renderer, impl->baked.argb, impl->baked.width, impl->baked.height);
  if (impl->font_texture == nullptr) return std::unexpected(std::string("SDL texture: ") + SDL_GetError());
  impl->baked.use_texture(impl->font_texture);
  io.FontDefault = impl->fonts.pick(settings.text_size, false);
  ImGui_ImplSDL2_InitForSDLRenderer(impl->window);

  g_wake_event.store(SDL_RegisterEvents(1));
  impl->window_events.push_back(window_event(WindowEvent::Kind::Opened));
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::set_binding_router(std::function<BindingOutcome(const Handler&, const KeyPress&)> router) {
  impl_->router = std::move(router);
}

bool Window::wait_events(int timeout_ms) {
  Impl& s = *impl_;
  ImGui::SetCurrentContext(s.ctx);
  if (!s.held.empty()) {
    while (!s.held.empty() && s.handle(s.held.front())) s.held.pop_front();
    s.input = true;
    if (!s.held.empty()) return true;  // the rest stays behind the held ones
  } else {
    SDL_Event e;
    const int got = timeout_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms);
    if (got == 0) return false;
    if (!s.handle(e)) {
      s.held.push_back(e);
      s.input = true;
      return true;
    }
  }
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (!s.handle(e)) {
      s.held.push_back(e);
      s.input = true;
      break;
    }
  }
  return true;
}

bool Window::holds_input() const {
  return !impl_->held.empty();
}

std::vector<KeyEvent> Window::take_key_events() {
  return std::exchange(impl_->keys, {});
}
std::vector<WindowEvent> Window::take_window_events() {
  return std::exchange(impl_->window_events, {});
}
bool Window::close_requested() const {
  return impl_->close;
}
bool Window::had_input() const {
  return impl_->input;
}

Size Window::size() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(impl_->window, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

float Window::default_text_size() const {
  return impl_->settings.text_size;
}
const TextMetrics& Window::metrics() const {
  return impl_->fonts;
}

std::vector<Interaction> Window::frame(Node& root) {
  Impl& s = *impl_;
  ImGui::SetCurrentContext(s.ctx);
  s.input = false;
  s.fed_key = false;
  s.fed_text = false;
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##qov-root", nullptr, flags);
  s.active_id = 0;
  s.active_binding.reset();
  s.active_is_editor = false;
  s.paint(root, ImVec2(0, 0), dark_theme().text, ImHashStr("qov-root"));
  // A key not on screen now takes no focus later, and asks for no more frames.
  s.pending_focus = std::exchange(s.refocus, {});
  ImGui::End();
  ImGui::Render();
  const Color bg = dark_theme().background;
  SDL_SetRenderDrawColor(s.renderer, static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                         static_cast<Uint8>(bg.b * 255), 255);
  SDL_RenderClear(s.renderer);
  render_draw_data(s.renderer, ImGui::GetDrawData());
  SDL_RenderPresent(s.renderer);
  ++s.frames;
  if (s.settle_frames > 0) --s.settle_frames;
  if (s.frames % 64 == 0) {
    std::erase_if(s.widgets, [&](const auto& kv) { return s.frames - kv.second.seen > kForgetAfterFrames; });
  }
  for (auto it = s.textures.begin(); it != s.textures.end();) {
    if (it->second.owner.expired()) {
      SDL_DestroyTexture(it->second.texture);
      it = s.textures.erase(it);
    } else {
      ++it;
    }
  }
  return std::exchange(s.out, {});
}

std::uint64_t Window::frames_presented() const {
  return impl_->frames;
}
bool Window::wants_frame() const {
  return impl_->settle_frames > 0 || !impl_->pending_focus.empty();
}

void Window::scroll_to_end(const std::string& id) {
  ScrollState& ss = impl_->scrolls[ImHashStr(id.c_str())];
  ss.relative = true;
  ss.relative_y = 1.0f;
  ss.apply = true;
  impl_->input = true;
}

void Window::scroll_to(const std::string& id, float offset_y) {
  ScrollState& ss = impl_->scrolls[ImHashStr(id.c_str())];
  ss.relative = false;
  ss.offset = std::max(offset_y, 0.0f);
  ss.apply = true;
  impl_->input = true;
}

void* Window::sdl_window() const {
  return impl_->window;
}

float Window::scroll_offset(const std::string& id) const {
  const auto it = impl_->scrolls.find(ImHashStr(id.c_str()));
  return it == impl_->scrolls.end() ? 0.0f : it->second.shown;
}

void Window::focus(const std::string& key) {
  impl_->pending_focus = key;
  impl_->input = true;
}

void Window::write_clipboard(const std::string& text) {
  SDL_SetClipboardText(text.c_str());
}

void Window::raise() {
  SDL_RestoreWindow(impl_->window);
  SDL_ShowWindow(impl_->window);
  SDL_RaiseWindow(impl_->window);
  SDL_SetWindowInputFocus(impl_->window);
}

WindowHandle Window::native_handle() const {
  return native_handle_of(impl_->window);
}

float Window::scale_factor() const {
  return scale_of(impl_->window, impl_->renderer);
}

std::expected<RgbaImage, std::string> Window::screenshot() const {
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(impl_->renderer, &w, &h) != 0)
    return std::unexpected(std::string(SDL_GetError()));
  RgbaImage img{w, h,
                std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)};
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, img.pixels.data(), w * 4) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  return img;
}

const Node* find_node_by_id(const Node& root, std::string_view id) {
  if (id.empty()) return nullptr;  // nodes without an id carry an empty one
  if (root.id == id) return &root;
  for (const Node& c : root.children) {
    if (const Node* f = find_node_by_id(c, id)) return f;
  }
  return nullptr;
}

}  // namespace qov::ui
