#pragma once
// The untyped element tree that layout and rendering work on. `Element<M>` (element.hpp) wraps it with the
// application's message type; message payloads hang off the nodes as `Handler` objects that only the typed
// layer reads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/color.hpp"
#include "ui/editor_content.hpp"
#include "ui/geometry.hpp"
#include "ui/image.hpp"
#include "ui/style.hpp"

namespace qov::ui {

enum class NodeKind {
  Text,
  Container,
  Row,
  Column,
  WrapRow,
  Space,
  Button,
  Scrollable,
  TextInput,
  Editor,
  Slider,
  Image
};

// Ellipsis: one line, cut where it would pass the width it gets, with "…" drawn after the cut.
enum class Wrap { Word, None, Ellipsis };

enum class ImageFit { Fixed, Contain };

struct Handler {
  virtual ~Handler() = default;
};

// One laid-out line of a text node: bytes [begin, end) of the text, its width, its top relative to the node.
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float width = 0;        // with the "…" of a cut line
  bool ellipsis = false;  // "…" is drawn after [begin, end)
};

struct TextData {
  std::string content;
  float size = 0;  // 0: the window's default text size
  float line_height = 1.3f;
  std::optional<Color> color;
  bool bold = false;
  Wrap wrap = Wrap::Word;
  Align align = Align::Start;
  std::vector<TextLine> lines;  // written by layout
};

struct ButtonData {
  std::function<ButtonStyle(ButtonStatus)> style;
  std::shared_ptr<const Handler> on_press;  // none: drawn disabled
};

struct InputData {
  std::string key;
  std::string value;
  std::string placeholder;
  float text_size = 16;
  std::function<TextInputStyle(InputStatus)> style;
  std::shared_ptr<const Handler> on_input;
  std::shared_ptr<const Handler> on_submit;
};

struct EditorData {
  std::string key;
  EditorContent content;
  std::string placeholder;
  float text_size = 16;
  std::function<EditorStyle(InputStatus)> style;
  std::shared_ptr<const Handler> on_action;
  std::shared_ptr<const Handler> key_binding;
};

struct SliderData {
  double min = 0;
  double max = 1;
  double step = 0;
  double value = 0;
  std::shared_ptr<const Handler> on_change;
};

struct ImageData {
  ImageHandle image;
  ImageFit fit = ImageFit::Fixed;
  Radius radius;
};

struct Node;

// A row of a lazy column: its stable identity (heights and the scroll place follow it) and whether the
// view may stand on it (a date line or a button row is not what the user reads).
struct RowKey {
  std::uint64_t id = 0;
  bool anchor = true;
  bool operator==(const RowKey&) const = default;
};

// The rows of a lazy column: only those near the visible part of the scrollable around it are built.
struct LazyRows {
  std::size_t count = 0;
  std::function<Node(std::size_t)> build;
  std::function<RowKey(std::size_t)> key;
  float estimate = 48;   // the height of a row not measured yet
  bool keep_row = true;  // a scrolled view stays on its row (false: on its offset) as rows change
  mutable std::shared_ptr<std::vector<Node>> all;  // every row, built for reading trees without a window
};

struct Node {
  NodeKind kind = NodeKind::Space;
  Length width = Shrink;
  Length height = Shrink;
  std::optional<float> max_width;
  std::optional<float> max_height;
  Padding padding;
  float spacing = 0;
  float line_spacing = -1;  // wrapping row: gap between lines; negative means `spacing`
  Align align_x = Align::Start;
  Align align_y = Align::Start;
  bool clip = false;
  std::string id;  // widget id: scroll targets, bounds queries
  std::optional<ContainerStyle> style;
  std::vector<Node> children;
  std::shared_ptr<const LazyRows> lazy;  // a column whose children are the rows built by layout
  std::vector<std::uint64_t> row_keys;   // lazy column: the key of each child built

  // Exactly one of these is set, by kind.
  std::unique_ptr<TextData> text;
  std::unique_ptr<ButtonData> button;
  std::unique_ptr<InputData> input;
  std::unique_ptr<EditorData> editor;
  std::unique_ptr<SliderData> slider;
  std::unique_ptr<ImageData> image;

  // Written by layout: bounds in layout space (scrollable content is not shifted by its scroll offset).
  Rect bounds;
  float content_height = 0;  // scrollable: height of its content
  bool scrollbar = false;    // scrollable: content overflows and a scrollbar is shown

  Node() = default;
  explicit Node(NodeKind k) : kind(k) {}
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  Node(const Node& other);
  Node& operator=(const Node& other);
};

// The scrollbar width the layout reserves when a scrollable's content overflows.
inline constexpr float kScrollbarWidth = 10.0f;

}  // namespace qov::ui
