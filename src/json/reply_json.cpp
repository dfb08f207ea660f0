#include "json/reply_json.hpp"

#include <new>
#include <string>
#include <vector>

#include "util/utf8.hpp"

namespace qov {
namespace {

using json = nlohmann::json;

// A DOM builder that stops at the depth cap instead of building an arbitrarily deep tree.
class CappedDomBuilder {
 public:
  explicit CappedDomBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(json(nullptr)); }
  bool boolean(bool b) { return add(json(b)); }
  bool number_integer(json::number_integer_t v) { return add(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(json(v)); }
  bool string(json::string_t& s) { return add(json(std::move(s))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    const bool counters = !stack_.empty() && stack_.back()->is_object() && key_ == kReactionCounters;
    if (!open(json::object())) return false;
    if (counters) order_.push_back({stack_.size(), {}});
    return true;
  }
  bool key(json::string_t& k) {
    if (!k.empty() && k.front() == '\0') k.insert(0, "\xEF\xBF\xBD");
    if (!order_.empty() && order_.back().depth == stack_.size()) order_.back().names.push_back(k);
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    if (!order_.empty() && order_.back().depth == stack_.size()) {
      json* holder = stack_[stack_.size() - 2];
      (*holder)[std::string(kReactionOrderMember)] = std::move(order_.back().names);
      order_.pop_back();
    }
    return close();
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json take() { return std::move(root_); }

 private:
  json* place(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_object()) {
      json& slot = (*top)[key_];
      slot = std::move(v);
      return &slot;
    }
    top->push_back(std::move(v));
    return &top->back();
  }
  bool add(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= max_depth_) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  static constexpr std::string_view kReactionCounters = "reactionCounters";
  struct MemberOrder {
    std::size_t depth;  // the stack size while inside that object
    std::vector<std::string> names;
  };

  std::size_t max_depth_;
  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::vector<MemberOrder> order_;
};

}  // namespace

namespace {

std::optional<json> parse_capped(std::string_view text, std::size_t max_depth) {
  CappedDomBuilder builder(max_depth);
  try {
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false))
      return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return builder.take();
}

}  // namespace

std::optional<json> parse_reply_json(std::string_view text, std::size_t max_depth) {
  // nlohmann stops reading at a NUL byte and would take what precedes it as the whole reply.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Valid replies are parsed once; only a failed parse pays for the UTF-8 check and the repair.
  if (auto v = parse_capped(text, max_depth)) return v;
  if (utf8_valid(text)) return std::nullopt;
  return parse_capped(utf8_lossy(text), max_depth);
}

}  // namespace qov
