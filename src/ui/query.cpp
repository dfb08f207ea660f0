/*
 * Searches an element tree by recursive walks that visit a node before its children. All walks
 * take children through one helper, so rows of a lazy column are found even before layout. Results
 * are pointers into the tree and hold only while it lives.
 */
#include "ui/query.hpp"

#include "ui/lazy_list.hpp"

namespace qov::ui::query {
namespace {

// A lazy column not laid out yet is read with all its rows; once laid out, with the rows it shows.
const std::vector<Node>& rows_of(const Node& n) {
  // Empty children on a lazy node are taken to mean no layout yet.
  return n.lazy && n.children.empty() ? lazy_all_rows(n) : n.children;
}

void collect_texts(const Node& n, std::vector<std::string>& out) {
  if (n.text) out.push_back(n.text->content);
  for (const Node& c : rows_of(n)) collect_texts(c, out);
}

void collect_kind(const Node& n, NodeKind kind, std::vector<const Node*>& out) {
  if (n.kind == kind) out.push_back(&n);
  for (const Node& c : rows_of(n)) collect_kind(c, kind, out);
}

}  // namespace

std::vector<std::string> texts(const Node& root) {
  std::vector<std::string> out;
  collect_texts(root, out);
  return out;
}

std::string label_of(const Node& node) {
  std::string out;
  for (const std::string& t : texts(node)) {
    // Tests the result, not the position: a leading empty text adds no space, but a later one
    // does.
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

const Node* find_by_id(const Node& root, std::string_view id) {
  if (id.empty()) return nullptr;
  if (root.id == id) return &root;
  for (const Node& c : rows_of(root)) {
    if (const Node* f = find_by_id(c, id)) return f;
  }
  return nullptr;
}

const Node* find_text(const Node& root, std::string_view content) {
  if (root.text && root.text->content == content) return &root;
  for (const Node& c : rows_of(root)) {
    if (const Node* f = find_text(c, content)) return f;
  }
  return nullptr;
}

std::vector<const Node*> find_all(const Node& root, NodeKind kind) {
  std::vector<const Node*> out;
  collect_kind(root, kind, out);
  return out;
}

}  // namespace qov::ui::query
