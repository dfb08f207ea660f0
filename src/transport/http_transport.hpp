#pragma once
// The HTTP transport: an agent with redirect limit 3, optional pacing of POSTs, and the three
// request operations. Statuses are never errors here; the callers decide.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http_agent.hpp"
#include "transport/transport_error.hpp"
#include "util/clock.hpp"

namespace qov {

inline constexpr std::chrono::milliseconds kPostInterval{250};
inline constexpr std::size_t kBodyCap = 10'485'760;  // 10 MiB

struct HttpReply {
  std::uint16_t status = 0;
  std::string body;                        // valid UTF-8
  std::optional<std::string> retry_after;  // the reply's Retry-After header, as sent
};

struct HttpBytesReply {
  std::uint16_t status = 0;
  std::string body;  // raw bytes
};

class HttpTransport {
 public:
  explicit HttpTransport(bool paced, HttpAgentOptions options = {}, const Clock& clock = system_clock());
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  bool paced() const { return paced_; }
  std::chrono::milliseconds min_interval() const { return min_interval_; }
  const HttpAgent& agent() const { return agent_; }

  // Blocks until the next paced request may start and stamps its start; no-op when unpaced.
  void wait_for_turn();

 private:
  std::chrono::milliseconds min_interval_{kPostInterval};
  HttpAgent agent_;
  bool paced_;
  const Clock* clock_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> last_request_at_;
};

// POST of an already encoded form body; paced. Content-Type form-urlencoded, Accept application/json.
std::expected<HttpReply, TransportError> http_post_form(HttpTransport& transport, std::string_view url,
                                                        std::string_view body);
// Whether libcurl may send a GET once more by itself when a reused connection closed before any
// reply. A GET that carries a one-time grant (a code, a refresh token) must not go out twice.
enum class Resend { Allowed, Never };

// GET with Accept application/json; never paced.
std::expected<HttpReply, TransportError> http_get_json(HttpTransport& transport, std::string_view url,
                                                       Resend resend = Resend::Allowed);
// GET without headers of its own; the body as bytes; never paced.
std::expected<HttpBytesReply, TransportError> http_get(HttpTransport& transport, std::string_view url);

}  // namespace qov
