// Text inputs: ImGui edits a buffer per key; the application's value wins over it.
#include "ui/window_impl.hpp"

#include <algorithm>
#include <cmath>

namespace qov::ui {

using namespace window_detail;

bool window_detail::apply_forced_text(ImGuiInputTextCallbackData* d, WidgetState& w) {
  if (!w.force) return false;
  w.force = false;
  const std::string target = w.buffer;
  d->DeleteChars(0, d->BufTextLen);
  d->InsertChars(0, target.data(), target.data() + target.size());
  const int pos = static_cast<int>(std::min(w.want_cursor, target.size()));
  d->CursorPos = d->SelectionStart = d->SelectionEnd = pos;
  return true;
}

namespace {

int input_callback(ImGuiInputTextCallbackData* d) {
  auto* w = static_cast<WidgetState*>(d->UserData);
  apply_forced_text(d, *w);
  w->cursor = static_cast<std::size_t>(d->CursorPos);
  const int other = d->SelectionStart == d->CursorPos ? d->SelectionEnd : d->SelectionStart;
  w->anchor = static_cast<std::size_t>(other);
  return 0;
}

}  // namespace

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

}  // namespace qov::ui
