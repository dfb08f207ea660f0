#include "auth/json_reply.hpp"

#include <algorithm>

#include "json/reply_json.hpp"

namespace qov {
namespace {

// Reads the text again only for the parser's explanation: no tree is built, so a hostile body
// (ten mebibytes of "[") costs no more memory than its nesting stack.
class ErrorText final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    text = e.what();
    return false;
  }
  std::string text;
  std::size_t depth = 0;
  std::size_t deepest = 0;
  std::size_t values = 0;

 private:
  bool value() {
    ++values;
    return true;
  }
  bool open() {
    deepest = std::max(deepest, ++depth);
    return value();
  }
  bool close() {
    --depth;
    return true;
  }
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_reply(std::string_view text) {
  if (auto v = parse_reply_json(text)) return std::move(*v);
  // nlohmann's reader takes a NUL byte for the end of the text.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("NUL byte at position " + std::to_string(nul));
  ErrorText why;
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &why, nlohmann::json::input_format_t::json,
                              /*strict=*/true);
  } catch (...) {
  }
  if (!why.text.empty()) return std::unexpected(std::move(why.text));
  if (why.deepest <= kReplyJsonMaxDepth && why.values > kReplyJsonMaxValues)
    return std::unexpected("more than " + std::to_string(kReplyJsonMaxValues) + " values");
  return std::unexpected(std::string("nesting deeper than ") + std::to_string(kReplyJsonMaxDepth));
}

}  // namespace qov
