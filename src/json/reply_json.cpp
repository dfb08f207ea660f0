#include "json/reply_json.hpp"

#include <atomic>
#include <string>
#include <vector>

#include "util/utf8.hpp"
#include "json/freed_memory.hpp"

namespace qov {
namespace {

using json = nlohmann::json;

// A DOM builder that stops at the depth and value caps instead of building an
// arbitrarily deep or large tree.
class CappedDomBuilder {
public:
  CappedDomBuilder(std::size_t max_depth, std::size_t max_values)
      : max_depth_(max_depth), max_values_(max_values) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool b) { return add(json(b)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t &) {
    return add(json(v));
  }
  bool string(json::string_t &s) { return add(json(std::move(s))); }
  bool binary(json::binary_t &) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t &k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string &,
                   const nlohmann::detail::exception &) {
    return false;
  }

  json take() { return std::move(root_); }

private:
  json *place(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json *top = stack_.back();
    if (top->is_object()) {
      json &slot = (*top)[key_];
      slot = std::move(v);
      return &slot;
    }
    top->push_back(std::move(v));
    return &top->back();
  }
  bool add(json v) {
    if (++values_ > max_values_)
      return false;
    place(std::move(v));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= max_depth_ || ++values_ > max_values_)
      return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  std::size_t max_values_;
  std::size_t values_ = 0;
  json root_;
  std::vector<json *> stack_;
  std::string key_;
};

} // namespace

namespace {

// Replies this long may leave tens of megabytes of freed tree behind.
constexpr std::size_t kBigReplyBytes = 1024 * 1024;
std::atomic<bool> g_big_tree_returned{false};

std::optional<json> parse_capped(std::string_view text, std::size_t max_depth,
                                 std::size_t max_values) {
  CappedDomBuilder builder(max_depth, max_values);
  try {
    if (!json::sax_parse(text.begin(), text.end(), &builder,
                         json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false))
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return builder.take();
}

} // namespace

std::optional<json> parse_reply_json(std::string_view text,
                                     std::size_t max_depth,
                                     std::size_t max_values) {
  // By now the tree of the last big reply has been read and dropped.
  if (g_big_tree_returned.exchange(false))
    return_freed_memory();
  // nlohmann stops reading at a NUL byte and would take what precedes it as the
  // whole reply.
  if (text.find('\0') != std::string_view::npos)
    return std::nullopt;
  const bool big = text.size() >= kBigReplyBytes;
  std::optional<json> v = parse_capped(text, max_depth, max_values);
  // Valid replies are parsed once; only a failed parse pays for the UTF-8 check
  // and the repair.
  if (!v && !utf8_valid(text))
    v = parse_capped(utf8_lossy(text), max_depth, max_values);
  if (big) {
    if (v)
      g_big_tree_returned = true;
    else
      return_freed_memory();
  }
  return v;
}

} // namespace qov
