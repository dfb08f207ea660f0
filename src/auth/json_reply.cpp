#include "auth/json_reply.hpp"

#include "json/reply_json.hpp"

namespace qov {

std::expected<nlohmann::json, std::string> parse_json_reply(std::string_view text) {
  if (auto v = parse_reply_json(text)) return std::move(*v);
  // Only the failure path parses a second time, to get the parser's own explanation.
  try {
    auto discarded = nlohmann::json::parse(text);
    (void)discarded;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::unexpected(std::string("nesting deeper than ") + std::to_string(kReplyJsonMaxDepth));
}

}  // namespace qov
