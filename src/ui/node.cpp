/*
 * Copies element nodes and builds the ones that carry payload data. Each make function sets the
 * kind, its default size or padding, and the one payload struct that kind needs, then returns the
 * node by value for the caller to adjust. Copying a node duplicates its payload, while handlers
 * and lazy rows sit behind shared pointers and stay shared between the copies.
 */
#include "ui/node.hpp"
#include "ui/element.hpp"

namespace qov::ui {
namespace {

// A null pointer stays null, so a copy holds the same single payload as its source.
template <class T>
std::unique_ptr<T> clone(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}

}  // namespace

// The unique_ptr payloads rule out a default copy, so the fields are listed by hand: one added to
// Node but not here silently takes its default in copies.
Node::Node(const Node& o)
    : kind(o.kind),
      width(o.width),
      height(o.height),
      max_width(o.max_width),
      max_height(o.max_height),
      padding(o.padding),
      spacing(o.spacing),
      line_spacing(o.line_spacing),
      align_x(o.align_x),
      align_y(o.align_y),
      clip(o.clip),
      id(o.id),
      style(o.style),
      children(o.children),
      lazy(o.lazy),
      row_keys(o.row_keys),
      text(clone(o.text)),
      button(clone(o.button)),
      input(clone(o.input)),
      editor(clone(o.editor)),
      slider(clone(o.slider)),
      image(clone(o.image)),
      bounds(o.bounds),
      content_height(o.content_height),
      scrollbar(o.scrollbar) {}

// Copies into a temporary before moving it in, so the source may be a node among this one's own
// children.
Node& Node::operator=(const Node& o) {
  if (this != &o) *this = Node(o);
  return *this;
}

namespace detail {

Node make_text(std::string content) {
  Node n(NodeKind::Text);
  n.text = std::make_unique<TextData>();
  n.text->content = std::move(content);
  return n;
}

Node make_button(Node child) {
  Node n(NodeKind::Button);
  n.padding = Padding(5, 10);
  n.button = std::make_unique<ButtonData>();
  n.button->style = [](ButtonStatus s) { return default_button_style(dark_theme(), s); };
  n.children.push_back(std::move(child));
  return n;
}

Node make_text_input(std::string key, std::string placeholder, std::string value) {
  Node n(NodeKind::TextInput);
  n.width = Fill;
  n.padding = Padding(5);
  n.input = std::make_unique<InputData>();
  n.input->key = std::move(key);
  n.input->placeholder = std::move(placeholder);
  n.input->value = std::move(value);
  n.input->style = [](InputStatus s) { return default_text_input_style(dark_theme(), s); };
  return n;
}

Node make_editor(std::string key, const EditorContent& content) {
  Node n(NodeKind::Editor);
  n.width = Fill;
  n.padding = Padding(5);
  n.editor = std::make_unique<EditorData>();
  n.editor->key = std::move(key);
  n.editor->content = content;
  n.editor->style = [](InputStatus s) { return default_editor_style(dark_theme(), s); };
  return n;
}

Node make_slider(double min, double max, double value) {
  Node n(NodeKind::Slider);
  n.width = Fill;
  n.height = Fixed(18);
  n.slider = std::make_unique<SliderData>();
  n.slider->min = min;
  n.slider->max = max;
  n.slider->value = value;
  return n;
}

Node make_image(ImageHandle image, float width, float height) {
  Node n(NodeKind::Image);
  n.width = Fixed(width);
  n.height = Fixed(height);
  n.image = std::make_unique<ImageData>();
  n.image->image = std::move(image);
  return n;
}

Node make_image_contain(ImageHandle image) {
  // Takes no size from the caller, unlike make_image: the box is whatever space the parent has
  // left to fill.
  Node n(NodeKind::Image);
  n.width = Fill;
  n.height = Fill;
  n.image = std::make_unique<ImageData>();
  n.image->image = std::move(image);
  n.image->fit = ImageFit::Contain;
  return n;
}

}  // namespace detail
}  // namespace qov::ui
