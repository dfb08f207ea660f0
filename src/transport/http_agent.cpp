#include "transport/http_agent.hpp"

namespace qov {

HttpAgent build_http_agent(std::uint32_t redirect_limit, HttpAgentOptions options) {
  HttpAgent agent;
  agent.redirect_limit = redirect_limit;
  agent.options = std::move(options);
  return agent;
}

}  // namespace qov
