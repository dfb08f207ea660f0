/*
 * Wraps the untyped Node tree in a builder that knows the application's message type. A
 * constructor function of Ui<M> makes an Element<M> around one Node, setters write straight into
 * that node, and adding a child moves its node into the parent, so in the end take hands over one
 * plain tree. Messages and callbacks are stored behind the Handler base in objects that carry M,
 * so a tree must be read back with the M it was built with. Setters for a part the node lacks,
 * such as on_press on a text, do nothing.
 */
#pragma once
// `Element<M>`: an element tree whose controls emit messages of the application's type M.
// Build trees with the static functions of `Ui<M>` and chain the setters:
//   using U = ui::Ui<Msg>;
//   U::column(U::text("Заголовок").size(20).bold(), U::button(U::text("OK")).on_press(Msg::Ok)).spacing(12)

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/keys.hpp"
#include "ui/node.hpp"

namespace qov::ui {

// What an editor's key binding makes of a key press.
template <class M>
struct Binding {
  // The factories below fill message only for Custom; for the other two kinds it is empty, so
  // check the kind before reading it.
  enum class Kind { Default, Ignore, Custom };
  Kind kind = Kind::Default;
  std::optional<M> message;

  static Binding default_binding() { return {Kind::Default, std::nullopt}; }
  static Binding ignore() { return {Kind::Ignore, std::nullopt}; }
  static Binding custom(M message) { return {Kind::Custom, std::move(message)}; }
};

namespace detail {

// Node is no template and can only point to a Handler. This and the four handlers after it add the
// part that depends on M, either a finished message or a function that makes one from the widget's
// value.
template <class M>
struct MessageHandler final : Handler {
  explicit MessageHandler(M m) : message(std::move(m)) {}
  M message;
};
template <class M>
struct TextHandler final : Handler {
  explicit TextHandler(std::function<M(std::string)> f) : fn(std::move(f)) {}
  std::function<M(std::string)> fn;
};
template <class M>
struct ActionHandler final : Handler {
  explicit ActionHandler(std::function<M(EditorAction)> f) : fn(std::move(f)) {}
  std::function<M(EditorAction)> fn;
};
template <class M>
struct NumberHandler final : Handler {
  explicit NumberHandler(std::function<M(double)> f) : fn(std::move(f)) {}
  std::function<M(double)> fn;
};
// Unlike the other callbacks this one returns a Binding, so a key press can also be answered
// without any message.
template <class M>
struct BindingHandler final : Handler {
  explicit BindingHandler(std::function<Binding<M>(const KeyPress&)> f) : fn(std::move(f)) {}
  std::function<Binding<M>(const KeyPress&)> fn;
};

// Handlers hang only off nodes of an Element<M>, so the downcast is to the type they were made with.
template <class M>
const M* message_of(const std::shared_ptr<const Handler>& h) {
  // The cast is unchecked and fits only handlers made from a message, as on_press and on_submit
  // store them, not the callback ones. The pointer reaches into the handler, so it is valid only
  // while a shared_ptr keeps that handler alive. An empty h, as on_press_maybe leaves for nullopt,
  // gives nullptr.
  return h ? &static_cast<const MessageHandler<M>&>(*h).message : nullptr;
}

}  // namespace detail

using ContainerStyleFn = ContainerStyle (*)(const Theme&);
using ButtonStyleFn = ButtonStyle (*)(const Theme&, ButtonStatus);
using TextInputStyleFn = TextInputStyle (*)(const Theme&, InputStatus);
using EditorStyleFn = EditorStyle (*)(const Theme&, InputStatus);

// Makes the overload for temporaries: it casts *this to an lvalue so that the & setter does the
// work, then returns *this as an rvalue so that the chain can go on and end in a move. The result
// refers to the temporary itself, so it must be moved into an Element or passed on within the same
// full expression, not kept as a reference.
#define QOV_UI_RVALUE_SETTER(name, Type)                               \
  Element&& name(Type v)&& {                                           \
    return std::move(static_cast<Element&>(*this).name(std::move(v))); \
  }
#define QOV_UI_RVALUE_SETTER0(name)                        \
  Element&& name()&& {                                     \
    return std::move(static_cast<Element&>(*this).name()); \
  }

template <class M>
class Element {
 public:
  Element() = default;
  explicit Element(Node n) : node_(std::move(n)) {}

  Node& node() { return node_; }
  const Node& node() const { return node_; }
  // Callable only on an rvalue, because the element gives up its node, with all children and
  // handlers, and is not to be used afterwards.
  Node take() && { return std::move(node_); }

  // Sizing and arrangement.
  Element& width(Length l) & { return node_.width = l, *this; }
  Element& height(Length l) & { return node_.height = l, *this; }
  // A bare number means fixed pixels: width(120.0f) stores Length::fixed(120.0f).
  Element& width(float px) & { return node_.width = Length::fixed(px), *this; }
  Element& height(float px) & { return node_.height = Length::fixed(px), *this; }
  Element& max_width(float px) & { return node_.max_width = px, *this; }
  Element& max_height(float px) & { return node_.max_height = px, *this; }
  Element& padding(Padding p) & { return node_.padding = p, *this; }
  Element& spacing(float s) & { return node_.spacing = s, *this; }
  Element& line_spacing(float s) & { return node_.line_spacing = s, *this; }
  Element& align_x(Align a) & { return node_.align_x = a, *this; }
  Element& align_y(Align a) & { return node_.align_y = a, *this; }
  Element& center_x() & { return node_.align_x = Align::Center, *this; }
  Element& center_y() & { return node_.align_y = Align::Center, *this; }
  Element& center() & { return node_.align_x = node_.align_y = Align::Center, *this; }
  Element& clip(bool c) & { return node_.clip = c, *this; }
  Element& id(std::string widget_id) & { return node_.id = std::move(widget_id), *this; }
  Element& style(ContainerStyle s) & { return node_.style = s, *this; }
  // The function runs right here and only its result is stored, whereas the style functions of
  // buttons, inputs and editors are kept because they also need a status.
  Element& style(ContainerStyleFn fn) & { return node_.style = fn(dark_theme()), *this; }

  // Children of containers, rows, columns and wrapping rows.
  Element& push(Element child) & {
    // Children are appended, so the order of the calls is the order in the node.
    node_.children.push_back(std::move(child).take());
    return *this;
  }
  // An empty optional adds no node at all, not even an empty one, so a conditional child can be
  // written inline among the others.
  Element& push(std::optional<Element> child) & {
    if (child) push(std::move(*child));
    return *this;
  }

  // Text.
  Element& size(float s) & {
    // One setter serves three kinds of node, and each test skips a part the node does not have; on
    // a container or a button the call changes nothing, and the size is not passed down to
    // children.
    if (node_.text) node_.text->size = s;
    if (node_.input) node_.input->text_size = s;
    if (node_.editor) node_.editor->text_size = s;
    return *this;
  }
  Element& line_height(float factor) & {
    // Both branches yield *this, so the chain goes on even when the node has no text and the value
    // is dropped. The other one-line setters with a condition work the same way.
    return node_.text ? (node_.text->line_height = factor, *this) : *this;
  }
  Element& color(Color c) & { return node_.text ? (node_.text->color = c, *this) : *this; }
  // An empty optional is stored as well, so it replaces a colour set earlier in the chain.
  Element& color(std::optional<Color> c) & { return node_.text ? (node_.text->color = c, *this) : *this; }
  Element& bold(bool b) & { return node_.text ? (node_.text->bold = b, *this) : *this; }
  Element& bold() & { return bold(true); }
  Element& wrap(Wrap w) & { return node_.text ? (node_.text->wrap = w, *this) : *this; }
  Element& no_wrap() & { return wrap(Wrap::None); }
  Element& text_align(Align a) & { return node_.text ? (node_.text->align = a, *this) : *this; }

  // Buttons.
  Element& on_press(M message) & {
    // The handler type must be the one message_of casts to for the same M; changing one means
    // changing the other.
    if (node_.button)
      node_.button->on_press = std::make_shared<detail::MessageHandler<M>>(std::move(message));
    return *this;
  }
  Element& on_press_maybe(std::optional<M> message) & {
    if (node_.button) {
      // Nullopt stores a null handler, which also removes one set earlier in the chain; leaving
      // the call out would keep it.
      node_.button->on_press =
          message ? std::make_shared<detail::MessageHandler<M>>(std::move(*message)) : nullptr;
    }
    return *this;
  }
  Element& button_style(std::function<ButtonStyle(ButtonStatus)> fn) & {
    if (node_.button) node_.button->style = std::move(fn);
    return *this;
  }
  Element& button_style(ButtonStyleFn fn) & {
    // The lambda copies the function pointer, so nothing has to outlive this call, and it asks for
    // the theme each time it runs rather than once here.
    return button_style(
        std::function<ButtonStyle(ButtonStatus)>([fn](ButtonStatus s) { return fn(dark_theme(), s); }));
  }

  // Text inputs.
  Element& on_input(std::function<M(std::string)> fn) & {
    // The function is stored for later calls, so whatever it captures by reference must outlive
    // the node and its copies. This goes for every callback setter here.
    if (node_.input) node_.input->on_input = std::make_shared<detail::TextHandler<M>>(std::move(fn));
    return *this;
  }
  Element& on_submit(M message) & {
    if (node_.input) node_.input->on_submit = std::make_shared<detail::MessageHandler<M>>(std::move(message));
    return *this;
  }
  Element& input_style(std::function<TextInputStyle(InputStatus)> fn) & {
    if (node_.input) node_.input->style = std::move(fn);
    return *this;
  }
  Element& input_style(TextInputStyleFn fn) & {
    return input_style(
        std::function<TextInputStyle(InputStatus)>([fn](InputStatus s) { return fn(dark_theme(), s); }));
  }

  // Editors (the placeholder setter serves text inputs too).
  Element& placeholder(std::string p) & {
    // The first match moves p away, so this counts on a node having an editor part or an input
    // part, not both.
    if (node_.editor) node_.editor->placeholder = std::move(p);
    if (node_.input) node_.input->placeholder = std::move(p);
    return *this;
  }
  Element& on_action(std::function<M(EditorAction)> fn) & {
    // The action holds the widget's whole new state, and the content changes only through
    // EditorContent::perform, so the message made here has to carry the action to the code that
    // calls it.
    if (node_.editor) node_.editor->on_action = std::make_shared<detail::ActionHandler<M>>(std::move(fn));
    return *this;
  }
  Element& key_binding(std::function<Binding<M>(const KeyPress&)> fn) & {
    if (node_.editor) node_.editor->key_binding = std::make_shared<detail::BindingHandler<M>>(std::move(fn));
    return *this;
  }
  Element& editor_style(std::function<EditorStyle(InputStatus)> fn) & {
    if (node_.editor) node_.editor->style = std::move(fn);
    return *this;
  }
  Element& editor_style(EditorStyleFn fn) & {
    return editor_style(
        std::function<EditorStyle(InputStatus)>([fn](InputStatus s) { return fn(dark_theme(), s); }));
  }

  // Sliders.
  Element& step(double s) & { return node_.slider ? (node_.slider->step = s, *this) : *this; }
  Element& on_change(std::function<M(double)> fn) & {
    if (node_.slider) node_.slider->on_change = std::make_shared<detail::NumberHandler<M>>(std::move(fn));
    return *this;
  }

  // Images.
  Element& fit(ImageFit f) & { return node_.image ? (node_.image->fit = f, *this) : *this; }
  Element& radius(Radius r) & { return node_.image ? (node_.image->radius = r, *this) : *this; }

  // Each entry pairs with one & overload above, and its type must equal that overload's parameter
  // so that the call inside the macro picks the same one. A new setter needs an entry here too, or
  // it will not compile on the temporaries that the constructor functions return. Setters with two
  // forms, such as bold, need two entries.
  QOV_UI_RVALUE_SETTER(width, Length)
  QOV_UI_RVALUE_SETTER(height, Length)
  QOV_UI_RVALUE_SETTER(width, float)
  QOV_UI_RVALUE_SETTER(height, float)
  QOV_UI_RVALUE_SETTER(max_width, float)
  QOV_UI_RVALUE_SETTER(max_height, float)
  QOV_UI_RVALUE_SETTER(padding, Padding)
  QOV_UI_RVALUE_SETTER(spacing, float)
  QOV_UI_RVALUE_SETTER(line_spacing, float)
  QOV_UI_RVALUE_SETTER(align_x, Align)
  QOV_UI_RVALUE_SETTER(align_y, Align)
  QOV_UI_RVALUE_SETTER0(center_x)
  QOV_UI_RVALUE_SETTER0(center_y)
  QOV_UI_RVALUE_SETTER0(center)
  QOV_UI_RVALUE_SETTER(clip, bool)
  QOV_UI_RVALUE_SETTER(id, std::string)
  QOV_UI_RVALUE_SETTER(style, ContainerStyle)
  QOV_UI_RVALUE_SETTER(style, ContainerStyleFn)
  QOV_UI_RVALUE_SETTER(push, Element)
  QOV_UI_RVALUE_SETTER(push, std::optional<Element>)
  QOV_UI_RVALUE_SETTER(size, float)
  QOV_UI_RVALUE_SETTER(line_height, float)
  QOV_UI_RVALUE_SETTER(color, Color)
  QOV_UI_RVALUE_SETTER(color, std::optional<Color>)
  QOV_UI_RVALUE_SETTER(bold, bool)
  QOV_UI_RVALUE_SETTER0(bold)
  QOV_UI_RVALUE_SETTER(wrap, Wrap)
  QOV_UI_RVALUE_SETTER0(no_wrap)
  QOV_UI_RVALUE_SETTER(text_align, Align)
  QOV_UI_RVALUE_SETTER(on_press, M)
  QOV_UI_RVALUE_SETTER(on_press_maybe, std::optional<M>)
  QOV_UI_RVALUE_SETTER(button_style, std::function<ButtonStyle(ButtonStatus)>)
  QOV_UI_RVALUE_SETTER(button_style, ButtonStyleFn)
  QOV_UI_RVALUE_SETTER(on_input, std::function<M(std::string)>)
  QOV_UI_RVALUE_SETTER(on_submit, M)
  QOV_UI_RVALUE_SETTER(input_style, std::function<TextInputStyle(InputStatus)>)
  QOV_UI_RVALUE_SETTER(input_style, TextInputStyleFn)
  QOV_UI_RVALUE_SETTER(placeholder, std::string)
  QOV_UI_RVALUE_SETTER(on_action, std::function<M(EditorAction)>)
  QOV_UI_RVALUE_SETTER(key_binding, std::function<Binding<M>(const KeyPress&)>)
  QOV_UI_RVALUE_SETTER(editor_style, std::function<EditorStyle(InputStatus)>)
  QOV_UI_RVALUE_SETTER(editor_style, EditorStyleFn)
  QOV_UI_RVALUE_SETTER(step, double)
  QOV_UI_RVALUE_SETTER(on_change, std::function<M(double)>)
  QOV_UI_RVALUE_SETTER(fit, ImageFit)
  QOV_UI_RVALUE_SETTER(radius, Radius)

 private:
  Node node_;
};

#undef QOV_UI_RVALUE_SETTER
#undef QOV_UI_RVALUE_SETTER0

namespace detail {
// None of these depends on M, so their bodies can stay out of this header and are shared by all
// message types.
Node make_text(std::string content);
Node make_button(Node child);
Node make_text_input(std::string key, std::string placeholder, std::string value);
Node make_editor(std::string key, const EditorContent& content);
Node make_slider(double min, double max, double value);
Node make_image(ImageHandle image, float width, float height);
Node make_image_contain(ImageHandle image);
}  // namespace detail

// The element constructors for message type M.
template <class M>
struct Ui {
  using El = Element<M>;

  static El text(std::string content) { return El(detail::make_text(std::move(content))); }

  static El container(El child) {
    Node n(NodeKind::Container);
    n.children.push_back(std::move(child).take());
    return El(std::move(n));
  }
  template <class... C>
  static El row(C&&... children) {
    return with_children(NodeKind::Row, std::forward<C>(children)...);
  }
  template <class... C>
  static El column(C&&... children) {
    return with_children(NodeKind::Column, std::forward<C>(children)...);
  }
  template <class... C>
  static El wrap_row(C&&... children) {
    return with_children(NodeKind::WrapRow, std::forward<C>(children)...);
  }
  // A column of `count` rows built by `build(i)` only when near the visible part of the scrollable
  // around it; `key(i)` names row i. Padding and spacing apply as to a column.
  template <class Build, class Key>
  static El lazy_column(std::size_t count, Build build, Key key, float estimate = 48, bool keep_row = true) {
    // The node is an ordinary column without children; the lazy part describes its rows instead.
    Node n(NodeKind::Column);
    auto rows = std::make_shared<LazyRows>();
    rows->count = count;
    // LazyRows knows nothing of M, so the wrapper strips each built element down to its node. It
    // runs after this function has returned: build and key are moved into the rows, but anything
    // they capture by reference must live as long as the rows do.
    rows->build = [b = std::move(build)](std::size_t i) { return b(i).take(); };
    rows->key = std::move(key);
    rows->estimate = estimate;
    rows->keep_row = keep_row;
    n.lazy = std::move(rows);
    return El(std::move(n));
  }
  static El space() { return El(Node(NodeKind::Space)); }
  // The setters return a reference to the temporary, from which the returned element is
  // move-constructed before the temporary ends.
  static El space(Length w, Length h) { return El(Node(NodeKind::Space)).width(w).height(h); }
  static El horizontal_space() { return space(Fill, Shrink); }
  static El vertical_space() { return space(Shrink, Fill); }

  static El button(El child) { return El(detail::make_button(std::move(child).take())); }

  // A vertical scrollable; width and height fill unless set.
  static El scrollable(El content) {
    Node n(NodeKind::Scrollable);
    // These are set before the element is returned, so a later width or height in the chain
    // replaces them.
    n.width = Fill;
    n.height = Fill;
    n.children.push_back(std::move(content).take());
    return El(std::move(n));
  }

  // `key` keeps the widget's editing state across rebuilds.
  static El text_input(std::string key, std::string placeholder, std::string value) {
    return El(detail::make_text_input(std::move(key), std::move(placeholder), std::move(value)));
  }
  static El editor(std::string key, const EditorContent& content) {
    return El(detail::make_editor(std::move(key), content));
  }
  static El slider(double min, double max, double value) { return El(detail::make_slider(min, max, value)); }
  static El image(ImageHandle image, float width, float height) {
    return El(detail::make_image(std::move(image), width, height));
  }
  static El image_contain(ImageHandle image) { return El(detail::make_image_contain(std::move(image))); }

 private:
  template <class... C>
  static El with_children(NodeKind kind, C&&... children) {
    // The braces matter: with parentheses, El e(Node(kind)) would declare a function. The fold
    // then runs push from left to right, so children keep the order of the arguments. Forwarding
    // moves temporaries in, copies named elements, and lets an optional element reach the overload
    // that skips empty ones.
    El e{Node(kind)};
    (e.push(std::forward<C>(children)), ...);
    return e;
  }
};

}  // namespace qov::ui
