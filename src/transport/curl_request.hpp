#pragma once
// One request through libcurl (internal to the transport). Each thread keeps one easy handle of its
// own, reset before every request, so connections are reused on that thread and never shared.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/http_agent.hpp"

namespace qov::detail {

// The failure text of a POST whose redirect would carry its body to another scheme, host or port.
inline constexpr std::string_view kCrossOriginPostRedirectText = "редирект POST на другой сервер отклонён";
// The failure text of a request whose reused connection closed before any reply (it is not resent).
inline constexpr std::string_view kClosedWithoutReplyText = "соединение закрыто без ответа";
// The failure text of a request whose connection the agent's address check refused.
inline constexpr std::string_view kAddressRefusedText = "адрес сервера не разрешён";
// The text of a request given up because the thread's abandon condition held (abandon.hpp).
inline constexpr std::string_view kAbandonedText = "запрос прерван";

struct CurlRequest {
  const HttpAgent* agent = nullptr;
  std::string_view url;
  std::optional<std::string_view> post_body;  // POST when present, else GET
  // A GET that must not go out twice (it carries a one-time grant). A POST never is resent.
  bool never_resend = false;
  std::vector<std::string> headers;  // "Name: value"
  // Called with each body chunk of the final reply; false stops the transfer.
  std::function<bool(std::string_view)> on_body;
  // Called once the head of the final reply is in; false stops before any body byte is read.
  std::function<bool(std::uint16_t status)> on_head;
  long receive_buffer = 0;  // 0: libcurl's default
};

struct CurlOutcome {
  bool ok = false;
  std::string error_text;  // libcurl's text when !ok
  std::uint16_t status = 0;
  bool got_final_head = false;  // a head that is the reply (not 1xx, not a redirect being followed)
  bool body_started = false;
  bool stopped_by_head = false;
  bool stopped_by_body = false;
  // Given up for the thread's abandon condition: no failure of the server or the network.
  bool abandoned = false;
  // No byte moved within the no-data limit, or the connection could not be set up within it: the
  // server is silent, and trying again only waits the limit once more.
  bool silent = false;
  std::vector<std::pair<std::string, std::string>> headers;  // of the last head, names as sent

  // The failure happened while the body was read (as opposed to before the reply head).
  bool failed_in_body() const { return got_final_head || body_started || stopped_by_body; }
};

CurlOutcome perform_request(const CurlRequest& request);

}  // namespace qov::detail
