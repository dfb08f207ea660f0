#pragma once
// Measure-then-arrange over the element tree. Fixed and shrinking children are sized first, filling ones
// share what is left; a shrinking box that holds a filling child fills as well. Texts are broken into lines
// for the width they get. Results go to `Node::bounds` (and the lines of text nodes).

#include "ui/lazy_list.hpp"
#include "ui/node.hpp"
#include "ui/text_metrics.hpp"

namespace qov::ui {

// `lists`: the places of lazy lists by scrollable id (none: each lazy list shows its first rows).
void layout(Node& root, Size viewport, const TextMetrics& metrics, float default_text_size = 16,
            LazyLists* lists = nullptr);

// The size a text node is drawn at.
inline float text_size_of(const TextData& t, float default_size) {
  return t.size > 0 ? t.size : default_size;
}

// Line height of a text of the given size and factor.
inline float line_height_of(float size, float factor) {
  return size * factor;
}

}  // namespace qov::ui
