#include "ui/window_impl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "ui/layout.hpp"
#include "ui/native_handle.hpp"
#include "ui/sdl_draw.hpp"
#include "util/video_driver.hpp"
#include "util/x_errors.hpp"

namespace qov::ui {

namespace window_detail {

std::atomic<Uint32> g_wake_event{0};
// Held for each push: closing the window waits for a push in flight. SDL may turn a push into an X
// event sent to the window; one that reaches a window already destroyed is an X error, and Xlib ends
// the process with 1 when its connection closes.
std::mutex g_wake_mutex;

float scale_of(SDL_Window* window, SDL_Renderer* renderer) {
  int ww = 0;
  int wh = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  if (SDL_GetRendererOutputSize(renderer, &pw, &ph) != 0 || ww <= 0) return 1.0f;
  return static_cast<float>(pw) / static_cast<float>(ww);
}

}  // namespace window_detail

using namespace window_detail;

void wake_ui() {
  std::lock_guard lock(g_wake_mutex);
  const Uint32 type = g_wake_event.load();
  if (type == 0) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

Window::Impl::~Impl() {
  {
    std::lock_guard lock(g_wake_mutex);
    g_wake_event.store(0);  // no push from now on, before the window and SDL go
  }
  for (auto& [k, t] : textures) SDL_DestroyTexture(t.texture);
  if (ctx != nullptr) {
    ImGui::SetCurrentContext(ctx);
    if (backend_up) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
  }
  if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  if (sdl_up) SDL_Quit();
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
  // FreeType bakes the fonts (since the top of main, when it started them) while SDL connects to the
  // display and creates the window; the first frame waits for both.
  auto baking = font_baking(settings.fonts);
  tolerate_late_x_wakeups();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string("SDL: ") + SDL_GetError());
  impl->sdl_up = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (auto refused = refused_video_driver(driver ? driver : "", std::getenv("SDL_VIDEODRIVER")))
    return std::unexpected(*refused);
  impl->window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  settings.width, settings.height, SDL_WINDOW_RESIZABLE);
  if (impl->window == nullptr) return std::unexpected(std::string("SDL окно: ") + SDL_GetError());
  if (settings.min_width > 0 && settings.min_height > 0)
    SDL_SetWindowMinimumSize(impl->window, settings.min_width, settings.min_height);
  impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  if (impl->renderer == nullptr) return std::unexpected(std::string("SDL renderer: ") + SDL_GetError());
  auto baked = baking.get();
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

  if (!impl->sync_font_texture()) return std::unexpected(std::string("SDL texture: ") + SDL_GetError());
  io.FontDefault = impl->fonts.pick(settings.text_size, false);

  g_wake_event.store(SDL_RegisterEvents(1));
  impl->window_events.push_back(window_event(WindowEvent::Kind::Opened));
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::set_binding_router(std::function<BindingOutcome(const Handler&, const KeyPress&)> router) {
  impl_->router = std::move(router);
}

// ImGui's SDL back-end creates all nine system cursors when it starts, which costs the first frame
// tens of milliseconds on X; the first frame takes no input and needs only the window's size.
void Window::Impl::start_backend() {
  if (backend_up) return;
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  // After the back-end, which installs SDL's clipboard of its own.
  map_clipboard();
  backend_up = true;
}

bool Window::wait_events(int timeout_ms) {
  Impl& s = *impl_;
  ImGui::SetCurrentContext(s.ctx);
  s.start_backend();
  if (!s.held.empty()) {
    while (!s.held.empty() && s.handle(s.held.front())) s.held.pop_front();
    s.input = true;
    if (!s.held.empty()) return true;  // the rest stays behind the held ones
  } else {
    SDL_Event e;
    const int got = timeout_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms);
    if (got == 0) return false;
    s.note_screen_change(e);
    if (!s.handle(e)) {
      s.held.push_back(e);
      s.input = true;
      return true;
    }
  }
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    s.note_screen_change(e);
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
  GlyphCache& glyphs = *s.fonts.glyphs();
  glyphs.begin_frame();
  if (s.backend_up) {
    ImGui_ImplSDL2_NewFrame();
  } else {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    ImGuiIO& first = ImGui::GetIO();
    first.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    const float scale = scale_of(s.window, s.renderer);
    first.DisplayFramebufferScale = ImVec2(scale, scale);
    first.DeltaTime = 1.0f / 60.0f;
  }
  // The back-end takes the pointer from SDL's global state, which on X follows only the input extension's
  // raw events (a pointer moved through XTEST sends none, and the state stays where it was); the position
  // from the window's own motion events is the one the window saw last.
  if (SDL_GetMouseFocus() == s.window) {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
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
  glyphs.end_frame();
  (void)s.sync_font_texture();
  const ImDrawData& data = *ImGui::GetDrawData();
  // A pressed button's message changes the state at once; the frame that only saw the press would show
  // the screen before it, and the frame after the update follows right away.
  const bool pressed = std::any_of(s.out.begin(), s.out.end(),
                                   [](const Interaction& i) { return i.kind == Interaction::Kind::Press; });
  s.unpainted = pressed;
  if (!pressed && !s.shown.matches(data, s.texture_revision)) {
    s.paint_changes(data);
    s.shown.keep(data, s.texture_revision);
    ++s.presented;
  }
  ++s.frames;
  s.start_backend();
  if (s.settle_frames > 0) --s.settle_frames;
  if (s.frames % 64 == 0) {
    std::erase_if(s.widgets, [&](const auto& kv) { return s.frames - kv.second.seen > kForgetAfterFrames; });
  }
  for (auto it = s.textures.begin(); it != s.textures.end();) {
    if (it->second.owner.expired()) {
      SDL_DestroyTexture(it->second.texture);
      ++s.texture_revision;
      it = s.textures.erase(it);
    } else {
      ++it;
    }
  }
  return std::exchange(s.out, {});
}

void Window::Impl::paint_changes(const ImDrawData& data) {
  const Color bg = dark_theme().background;
  const SDL_Color background{static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                             static_cast<Uint8>(bg.b * 255), 255};
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  // Only the changed part is rasterised and sent to the X server: a key in the composer or a hover
  // touches a small part of the window. Past half the window the whole one costs about the same.
  const long long half = (static_cast<long long>(w) * h + 1) / 2;
  const std::optional<ScreenArea> area = shown.changed_area(data, texture_revision, half);
  if (area && !area->empty()) {
    const SDL_Rect r{area->x, area->y, area->width, area->height};
    render_draw_data(renderer, &data, &r, SDL_GetWindowSurface(window), &background);
    SDL_RenderFlush(renderer);
    SDL_UpdateWindowSurfaceRects(window, &r, 1);
    return;
  }
  render_draw_data(renderer, &data, nullptr, SDL_GetWindowSurface(window), &background);
  SDL_RenderPresent(renderer);
}

std::uint64_t Window::frames_run() const {
  return impl_->frames;
}
std::uint64_t Window::frames_presented() const {
  return impl_->presented;
}

void Window::Impl::note_screen_change(const SDL_Event& e) {
  if (e.type != SDL_WINDOWEVENT) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      shown.forget();
      break;
    default:
      break;
  }
}
bool Window::wants_frame() const {
  return impl_->settle_frames > 0 || impl_->unpainted || !impl_->pending_focus.empty() ||
         impl_->fonts.glyphs()->wants_frame() || needs_layout();
}

bool Window::Impl::sync_font_texture() {
  GlyphCache& glyphs = *fonts.glyphs();
  if (font_texture == nullptr || font_texture_height != glyphs.height()) {
    SDL_Texture* t = make_texture(renderer, glyphs.texture_pixels(), glyphs.width(), glyphs.height());
    if (t == nullptr) return false;
    if (font_texture != nullptr) SDL_DestroyTexture(font_texture);
    font_texture = t;
    font_texture_height = glyphs.height();
    baked.use_texture(font_texture);
    (void)glyphs.take_written_rows();
    ++texture_revision;
    return true;
  }
  const GlyphCache::Rows rows = glyphs.take_written_rows();
  if (rows.end > rows.first) {
    const SDL_Rect r{0, rows.first, glyphs.width(), rows.end - rows.first};
    SDL_UpdateTexture(font_texture, &r, rows.pixels, glyphs.width() * 4);
    ++texture_revision;
  }
  return true;
}

// A scroll task sets both places: the id may name a plain scrollable or a lazy list.
void Window::scroll_to_end(const std::string& id) {
  ScrollState& ss = impl_->scrolls[ImHashStr(id.c_str())];
  ss.relative = true;
  ss.relative_y = 1.0f;
  ss.apply = true;
  LazyListState& ls = impl_->lists[id];
  ls.mode = LazyListState::Mode::End;
  ls.relayout = true;
  impl_->input = true;
}

void Window::scroll_to(const std::string& id, float offset_y) {
  ScrollState& ss = impl_->scrolls[ImHashStr(id.c_str())];
  ss.relative = false;
  ss.offset = std::max(offset_y, 0.0f);
  ss.apply = true;
  LazyListState& ls = impl_->lists[id];
  ls.mode = LazyListState::Mode::Offset;
  ls.offset = ss.offset;
  ls.relayout = true;
  impl_->input = true;
}

void Window::scroll_to_row(const std::string& id, std::uint64_t row) {
  LazyListState& ls = impl_->lists[id];
  ls.mode = LazyListState::Mode::Centre;
  ls.row = row;
  ls.relayout = true;
  impl_->input = true;
}

LazyLists& Window::lazy_lists() {
  return impl_->lists;
}

bool Window::needs_layout() const {
  return std::any_of(impl_->lists.begin(), impl_->lists.end(),
                     [](const auto& kv) { return kv.second.relayout; });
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