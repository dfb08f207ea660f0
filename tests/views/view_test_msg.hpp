#pragma once
// A message type for element-tree tests of the view parts: what was pressed and with which text.
#include <ostream>
#include <string>

#include "ui/query.hpp"

namespace qov::views::test {

struct Msg {
  Msg() = default;
  Msg(std::string k, std::string t = {}, ui::EditorAction a = {})
      : kind(std::move(k)), text(std::move(t)), action(std::move(a)) {}
  std::string kind;
  std::string text;
  ui::EditorAction action{};
  bool operator==(const Msg&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << m.kind << "(" << m.text << ")";
}

using El = ui::Element<Msg>;

// The texts of a tree in order.
inline std::vector<std::string> texts_of(const El& e) {
  return ui::query::texts(e);
}

// The button with this label; fails the test when there is none.
inline ui::query::ButtonInfo<Msg> button(const El& tree, std::string_view label) {
  auto b = ui::query::find_button(tree, label);
  EXPECT_TRUE(b) << "no button " << label;
  return b ? *b : ui::query::ButtonInfo<Msg>{};
}

inline bool has_text(const El& tree, std::string_view t) {
  return ui::query::find_text(tree.node(), t) != nullptr;
}

}  // namespace qov::views::test
