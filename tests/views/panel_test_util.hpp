#pragma once
// Small readers of UiMessage element trees for the tests of the panels and dialogs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_message.hpp"
#include "ui/query.hpp"
#include "views/app_views.hpp"

namespace qov::views::test {

namespace q = ui::query;
using Strings = std::vector<std::string>;

inline bool has_text(const View& v, std::string_view t) {
  return q::find_text(v.node(), t) != nullptr;
}
inline bool has_text(const std::optional<View>& v, std::string_view t) {
  return v && has_text(*v, t);
}

// The message the button with this label emits, as T; fails when the button or the variant is missing.
template <class T>
T emitted(const View& v, std::string_view label) {
  auto b = q::find_button(v, label);
  EXPECT_TRUE(b) << "no button " << label;
  if (!b || b->message == nullptr || !std::holds_alternative<T>(*b->message)) {
    ADD_FAILURE() << "button " << label << " emits something else";
    return T{};
  }
  return std::get<T>(*b->message);
}

inline bool has_button(const View& v, std::string_view label) {
  return q::find_button(v, label).has_value();
}
inline bool enabled(const View& v, std::string_view label) {
  auto b = q::find_button(v, label);
  EXPECT_TRUE(b) << "no button " << label;
  return b && b->enabled;
}

// Labels of every button in tree order.
inline Strings button_labels(const View& v) {
  Strings out;
  for (const auto& b : q::buttons(v)) out.push_back(b.label);
  return out;
}

// The view as a tree of its own, for queries limited to a node.
inline View sub(const ui::Node* n) {
  return n ? View(ui::Node(*n)) : View();
}

}  // namespace qov::views::test
