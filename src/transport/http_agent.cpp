/*
 * Starts from the HttpAgent defaults; a missing, zero or negative io_timeout in the options keeps
 * the default of 20 s.
 */
#include "transport/http_agent.hpp"

namespace qov {

HttpAgent build_http_agent(std::uint32_t redirect_limit, HttpAgentOptions options) {
  HttpAgent agent;
  agent.redirect_limit = redirect_limit;
  if (options.io_timeout && options.io_timeout->count() > 0) agent.io_timeout = *options.io_timeout;
  agent.options = std::move(options);
  return agent;
}

}  // namespace qov
