// Text inputs: ImGui edits a buffer per key; the application's value wins over it.
#include "ui/window_impl.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace qov::ui {

using namespace window_detail;

namespace {

// ImGui's undo keeps places in its copy; after the copy changed behind its back they point anywhere.
void forget_undo() {
  // stb_textedit fills undo records from the bottom of one array and redo records from its top, so
  // zero and the full count both mean empty.
  ImStb::StbUndoState& u = ImGui::GetCurrentContext()->InputTextState.Stb.undostate;
  u.undo_point = 0;
  u.undo_char_point = 0;
  u.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  u.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

// Clamps offset to the text, then steps back over UTF-8 continuation bytes (10xxxxxx). In a text
// holding only the two bytes C3 A9, offset 1 becomes 0, while offset 2, the end, stays.
std::size_t to_boundary(std::string_view s, std::size_t offset) {
  offset = std::min(offset, s.size());
  while (offset > 0 && offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

}  // namespace

// Converts only when the application's text differs from the last one taken. The synced flag is
// needed because a fresh state holds an empty text and would otherwise pass for already converted.
void window_detail::take_text(WidgetState& w, const std::string& text, CharSlots& slots) {
  if (w.synced && w.text == text) return;
  EditableText e = to_editable(text, slots);
  w.text = text;
  w.exact = e.exact;
  // Has to be computed before e.shown is moved away on the next line.
  w.plain = e.exact && e.shown == text;
  w.shown = std::move(e.shown);
  w.synced = true;
}

// The plain flag describes w.shown, not what the user has typed since, so offsets pass through
// unchanged only while the buffer still equals it.
std::size_t window_detail::text_offset_of(const WidgetState& w, std::size_t shown, const CharSlots& slots) {
  if (w.plain && w.buffer == w.shown) return shown;
  return text_offset(w.buffer, shown, slots);
}

// While an input is active ImGui edits its own copy, so a new w.buffer alone would not reach the
// screen. This swaps the copy from inside the callback, once per request, and puts the cursor at
// want_cursor, moved back to a character start.
bool window_detail::apply_forced_text(ImGuiInputTextCallbackData* d, WidgetState& w) {
  if (!w.force) return false;
  w.force = false;
  const std::string target = w.buffer;
  d->DeleteChars(0, d->BufTextLen);
  d->InsertChars(0, target.data(), target.data() + target.size());
  const int pos = static_cast<int>(to_boundary(target, w.want_cursor));
  d->CursorPos = d->SelectionStart = d->SelectionEnd = pos;
  forget_undo();
  return true;
}

// Inserts pending text in place of the selection. With "abcd", selection 1 to 3 and "X" typed, two
// bytes go, X lands at 1 and the cursor ends at 2.
bool window_detail::insert_typed(ImGuiInputTextCallbackData* d, std::string& typed) {
  if (typed.empty()) return false;
  // Emptied before the read-only check, so text typed at a read-only input is dropped rather than
  // kept for a later one.
  const std::string text = std::exchange(typed, {});
  if ((d->Flags & ImGuiInputTextFlags_ReadOnly) != 0) return false;
  const int a = std::min(d->SelectionStart, d->SelectionEnd);
  const int b = std::max(d->SelectionStart, d->SelectionEnd);
  int at = d->CursorPos;
  if (a != b) {
    d->DeleteChars(a, b - a);
    at = a;
  }
  d->InsertChars(at, text.data(), text.data() + text.size());
  d->CursorPos = d->SelectionStart = d->SelectionEnd = at + static_cast<int>(text.size());
  forget_undo();
  return true;
}

float ShownMetrics::width(std::string_view shown, float size, bool bold) const {
  if (shown.empty()) return 0;
  ImFont* f = fonts_->pick(size, bold);
  // Glyphs have to be in the font before measuring, or missing characters would be measured with
  // the fallback glyph.
  if (GlyphCache* g = fonts_->glyphs()) (void)g->ensure(f, shown);
  return f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
}

namespace {

// Carries both pointers through ImGui's single UserData. It lives on paint_input's stack, which is
// enough because the callback runs inside the InputTextWithHint call.
struct InputFrame {
  WidgetState* w = nullptr;
  std::string* typed = nullptr;
};

int input_callback(ImGuiInputTextCallbackData* d) {
  auto& f = *static_cast<InputFrame*>(d->UserData);
  WidgetState& w = *f.w;
  // Forced text goes first. When it is applied, insert_typed is not called and the typed text
  // stays pending.
  if (!apply_forced_text(d, w)) (void)insert_typed(d, *f.typed);
  w.cursor = static_cast<std::size_t>(d->CursorPos);
  // The anchor is the end of the selection away from the cursor: for 2 to 5 with the cursor at 5
  // it is 2. Without a selection both ends equal the cursor.
  const int other = d->SelectionStart == d->CursorPos ? d->SelectionEnd : d->SelectionStart;
  w.anchor = static_cast<std::size_t>(other);
  return 0;
}

}  // namespace

void Window::Impl::push_frame_style(float text_size, float height, const Padding& padding, float radius) {
  ImFont* f = fonts.pick(text_size, false);
  ImGui::PushFont(f);
  // Centres the line on a whole pixel: height 30 with a 16 pixel font gives 7. A box lower than
  // the font gets 0, not a negative padding.
  const float pad_y = std::max(0.0f, std::floor((height - f->FontSize) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.left, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // Transparent in all three states, because the caller has already drawn the background with
  // draw_box.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
}

// The counts must match the pushes in push_frame_style; a style added there needs its pop here.
void Window::Impl::pop_frame_style() {
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
}

void Window::Impl::paint_input(const Node& n, const ImRect& r) {
  const InputData& in = *n.input;
  WidgetState& w = widgets[in.key];
  w.seen = frames;
  const std::string label = "##" + in.key;
  const ImGuiID wid = ImGui::GetID(label.c_str());
  const bool active = ImGui::GetActiveID() == wid;
  CharSlots& sl = slots();
  take_text(w, in.value, sl);
  // They differ after an edit the application did not take over as typed. If the user made "abc"
  // and the value is still "ab", the buffer returns to "ab" and a cursor at 3 is clamped to 2.
  if (w.buffer != w.shown) {
    w.buffer = w.shown;
    if (active) {
      w.force = true;
      w.want_cursor = std::min(w.cursor, w.shown.size());
    }
  }
  const bool enabled = static_cast<bool>(in.on_input);
  // ImGui knows about hovering only once the item is submitted, so w.hovered is the previous
  // frame's answer.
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
  // The focus request applies to the next widget submitted, so it has to stand before
  // InputTextWithHint.
  if (pending_focus == in.key) {
    ImGui::SetKeyboardFocusHere();
    pending_focus.clear();
    settle_frames = 2;  // ImGui activates the widget a frame after the request
  }
  ImFont* font = ImGui::GetFont();
  GlyphCache& glyphs = *fonts.glyphs();
  (void)glyphs.ensure(font, w.buffer);
  (void)glyphs.ensure(font, typed_now());
  ImGui::SetCursorScreenPos(r.Min);
  ImGui::SetNextItemWidth(r.GetWidth());
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways;
  if (in.on_submit) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
  // Text that to_editable could not represent exactly is shown but not edited, so no altered
  // version of it is sent back.
  if (!enabled || !w.exact) flags |= ImGuiInputTextFlags_ReadOnly;
  InputFrame frame{&w, &typed_now()};
  const bool submitted = ImGui::InputTextWithHint(label.c_str(), in.placeholder.c_str(), &w.buffer, flags,
                                                  input_callback, &frame);
  w.hovered = ImGui::IsItemHovered();
  // An active input takes over the window's keyboard state, so a binding or editor mark left by
  // another widget is cleared.
  if (ImGui::IsItemActive()) {
    active_id = wid;
    active_binding.reset();
    active_is_editor = false;
  }
  ImGui::PopStyleColor(3);
  pop_frame_style();
  // A pasted character drawn before its glyph was there: the next frame shows it.
  if (glyphs.ensure(font, w.buffer)) settle_frames = std::max(settle_frames, 1);
  // Reports an edit by comparing with the application's own value. The buffer keeps the edit until
  // the next paint, where the value given then decides.
  if (enabled && w.buffer != w.shown) {
    Interaction i = interaction(Interaction::Kind::Input, in.on_input);
    i.text = from_editable(w.buffer, sl);
    out.push_back(std::move(i));
  }
  // Pushed after the Input interaction, so an application handling them in order has the final
  // text before the submit.
  if (submitted && in.on_submit) {
    out.push_back(interaction(Interaction::Kind::Submit, in.on_submit));
    refocus = in.key;  // Enter would otherwise take the keyboard away from the input
  }
}

}  // namespace qov::ui
