// The input bridge: SDL events become key and window events; routed keys meet the focused editor's
// binding before ImGui sees them.
#include "ui/window_impl.hpp"

namespace qov::ui {

using namespace window_detail;

namespace {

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

// Pointer events change what ImGui decides (hover, a press ending in a click, a drag, a scroll), though
// the SDL2 back-end reports a release and a move as not handled: it reads the pointer's state when the
// next frame starts, so each of them must run one.
bool moves_pointer(Uint32 type) {
  return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP ||
         type == SDL_MOUSEWHEEL;
}

// What a typed text event carries for a text widget: control characters type nothing.
std::string printable(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (char ch : shown) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b != 0x7F) out.push_back(ch);
  }
  return out;
}

const char* clipboard_in(void* user_data) {
  auto& s = *static_cast<Window::Impl*>(user_data);
  char* text = SDL_GetClipboardText();
  s.clipboard = to_editable(text != nullptr ? text : "", s.slots()).shown;
  SDL_free(text);
  return s.clipboard.c_str();
}

void clipboard_out(void* user_data, const char* shown) {
  auto& s = *static_cast<Window::Impl*>(user_data);
  SDL_SetClipboardText(from_editable(shown != nullptr ? shown : "", s.slots()).c_str());
}

}  // namespace

void Window::Impl::map_clipboard() {
  ImGuiIO& io = ImGui::GetIO();
  io.GetClipboardTextFn = clipboard_in;
  io.SetClipboardTextFn = clipboard_out;
  io.ClipboardUserData = this;
}

std::string& Window::Impl::typed_now() {
  if (typed_frame != frames) typed.clear();
  return typed;
}

bool Window::Impl::handle(SDL_Event& e) {
  const bool editing_key = (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && edits_text(e.key.keysym);
  // Behind a fed editing key every key waits, its own release too: a quick Ctrl+A comes as Ctrl down,
  // A down, Ctrl up, A up, and the last two carry no Ctrl, yet must not reach ImGui before its frame.
  const bool key_event = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP;
  if ((key_event && fed_key) || (editing_key && fed_text)) return false;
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
      // The back-end takes the modifiers SDL holds now, which for a key held back for a later frame are
      // those after the keys that came behind it (Ctrl of a quick Ctrl+A already up): the key's own count.
      {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = ke.modifiers.shift;
        io.KeyCtrl = ke.modifiers.ctrl;
        io.KeyAlt = ke.modifiers.alt;
        io.KeySuper = ke.modifiers.logo;
      }
      return true;
    }
    case SDL_TEXTINPUT: {
      fed_text = true;
      input = true;
      // ImGui would turn what lies beyond its 16 bits into U+FFFD and drop private-use characters: such
      // text, and any behind it in this frame (to keep the order), goes in through the widget's callback.
      std::string& pending = typed_now();
      const EditableText t = to_editable(e.text.text, slots());
      if (pending.empty() && t.shown == e.text.text) {
        ImGui_ImplSDL2_ProcessEvent(&e);
      } else {
        pending += printable(t.shown);
        typed_frame = frames;
      }
      return true;
    }
    default:
      if (e.type == g_wake_event.load()) return true;
      if (ImGui_ImplSDL2_ProcessEvent(&e) || moves_pointer(e.type)) input = true;
      return true;
  }
}

}  // namespace qov::ui
