#pragma once
// Reading element trees without a window, for the tests of screens: the texts in order, buttons by label
// with their enabled state, message and style, inputs and editors with what they emit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

namespace qov::ui::query {

// Every text node's content, depth first, in tree order.
std::vector<std::string> texts(const Node& root);
// The texts inside a node joined with a single space.
std::string label_of(const Node& node);
// An empty id finds nothing: nodes without an id carry an empty one.
const Node* find_by_id(const Node& root, std::string_view id);
// The first text node with exactly this content.
const Node* find_text(const Node& root, std::string_view content);
std::vector<const Node*> find_all(const Node& root, NodeKind kind);

template <class M>
struct ButtonInfo {
  const Node* node = nullptr;
  std::string label;
  bool enabled = false;
  const M* message = nullptr;
  ButtonStyle style(ButtonStatus status) const {
    return node->button->style ? node->button->style(status) : default_button_style(dark_theme(), status);
  }
};

template <class M>
struct InputInfo {
  const Node* node = nullptr;
  std::string key;
  std::string value;
  std::string placeholder;
  bool enabled = false;
  const M* submit = nullptr;
  std::optional<M> type(std::string text) const {
    if (!node->input->on_input) return std::nullopt;
    return static_cast<const detail::TextHandler<M>&>(*node->input->on_input).fn(std::move(text));
  }
  TextInputStyle style(InputStatus status) const { return node->input->style(status); }
};

template <class M>
struct EditorInfo {
  const Node* node = nullptr;
  std::string key;
  std::string placeholder;
  const EditorContent* content = nullptr;
  bool enabled = false;
  std::optional<M> act(EditorAction a) const {
    if (!node->editor->on_action) return std::nullopt;
    return static_cast<const detail::ActionHandler<M>&>(*node->editor->on_action).fn(std::move(a));
  }
  // What the key binding makes of a press; Default when the editor has none.
  Binding<M> press(const KeyPress& k) const {
    if (!node->editor->key_binding) return Binding<M>::default_binding();
    return static_cast<const detail::BindingHandler<M>&>(*node->editor->key_binding).fn(k);
  }
  EditorStyle style(InputStatus status) const { return node->editor->style(status); }
};

template <class M>
std::vector<ButtonInfo<M>> buttons(const Element<M>& tree) {
  std::vector<ButtonInfo<M>> out;
  for (const Node* n : find_all(tree.node(), NodeKind::Button)) {
    out.push_back(
        {n, label_of(*n), n->button->on_press != nullptr, detail::message_of<M>(n->button->on_press)});
  }
  return out;
}

template <class M>
std::optional<ButtonInfo<M>> find_button(const Element<M>& tree, std::string_view label) {
  for (ButtonInfo<M>& b : buttons(tree)) {
    if (b.label == label) return b;
  }
  return std::nullopt;
}

// By placeholder, or by key when no placeholder matches.
template <class M>
std::optional<InputInfo<M>> find_input(const Element<M>& tree, std::string_view placeholder_or_key) {
  const std::vector<const Node*> all = find_all(tree.node(), NodeKind::TextInput);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Node* n : all) {
      const InputData& in = *n->input;
      if ((pass == 0 ? in.placeholder : in.key) != placeholder_or_key) continue;
      return InputInfo<M>{
          n, in.key, in.value, in.placeholder, in.on_input != nullptr, detail::message_of<M>(in.on_submit)};
    }
  }
  return std::nullopt;
}

// By key; an empty key finds the first editor.
template <class M>
std::optional<EditorInfo<M>> find_editor(const Element<M>& tree, std::string_view key = {}) {
  for (const Node* n : find_all(tree.node(), NodeKind::Editor)) {
    const EditorData& e = *n->editor;
    if (!key.empty() && e.key != key) continue;
    return EditorInfo<M>{n, e.key, e.placeholder, &e.content, e.on_action != nullptr};
  }
  return std::nullopt;
}

template <class M>
std::vector<std::string> texts(const Element<M>& tree) {
  return texts(tree.node());
}

}  // namespace qov::ui::query
