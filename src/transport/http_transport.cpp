/*
 * Sends the requests of one transport through a shared helper, run, which collects the body under
 * kBodyCap and turns the curl outcome into a reply or a TransportError. A POST first takes its
 * turn in wait_for_turn, whose time stamp is shared between threads under a mutex; GETs skip that
 * step. The two calls that return text also reject a body that is not valid UTF-8, while http_get
 * hands the bytes on unchecked.
 */
#include "transport/http_transport.hpp"

#include "transport/curl_request.hpp"
#include "util/utf8.hpp"

namespace qov {

HttpTransport::HttpTransport(bool paced, HttpAgentOptions options, const Clock& clock)
    : agent_(build_http_agent(3, std::move(options))), paced_(paced), clock_(&clock) {}

void HttpTransport::wait_for_turn() {
  if (!paced_) return;
  // The lock is held through the sleep on purpose: other callers queue behind it, and each
  // measures its gap from the stamp the one before it left.
  std::lock_guard lock(mu_);
  if (last_request_at_) {
    auto now = clock_->monotonic();
    auto elapsed =
        now > *last_request_at_ ? now - *last_request_at_ : std::chrono::steady_clock::duration::zero();
    // The remainder is rounded up to whole milliseconds so the gap is never short: 80.4 ms after
    // the last start, 169.6 ms remain and the sleep is 170 ms. A clock reading not later than the
    // stamp counts as zero elapsed and waits the full interval.
    if (elapsed < min_interval_)
      clock_->sleep_for(std::chrono::ceil<std::chrono::milliseconds>(min_interval_ - elapsed));
  }
  // Read again after the sleep, because the next gap runs from the actual start and not from the
  // arrival of the caller.
  last_request_at_ = clock_->monotonic();
}

namespace {

bool is_retry_after(std::string_view name) {
  constexpr std::string_view wanted = "retry-after";
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

struct RunReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> retry_after;
};

std::expected<RunReply, TransportError> run(const HttpAgent& agent, std::string_view url,
                                            std::optional<std::string_view> post_body,
                                            std::vector<std::string> headers,
                                            Resend resend = Resend::Allowed) {
  std::string body;
  bool over_cap = false;
  detail::CurlRequest req;
  req.agent = &agent;
  req.url = url;
  req.post_body = post_body;
  req.headers = std::move(headers);
  req.never_resend = resend == Resend::Never;
  req.on_body = [&](std::string_view chunk) {
    // body never grows past kBodyCap, so the subtraction cannot wrap; a body of exactly the cap is
    // still accepted.
    if (chunk.size() > kBodyCap - body.size()) {
      over_cap = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  detail::CurlOutcome out = detail::perform_request(req);
  // Comes before the check of out.ok, since the transfer was stopped by our own callback and the
  // cap is the real reason.
  if (over_cap) return std::unexpected(TransportError::body("тело ответа больше 10485760 байт"));
  if (!out.ok) {
    if (out.abandoned) return std::unexpected(TransportError::abandoned(out.error_text));
    TransportError error =
        out.failed_in_body() ? TransportError::body(out.error_text) : TransportError::network(out.error_text);
    error.silent = out.silent;
    return std::unexpected(std::move(error));
  }
  RunReply reply{out.status, std::move(body), std::nullopt};
  // When the header is repeated, the last value wins.
  for (const auto& [name, value] : out.headers)
    if (is_retry_after(name)) reply.retry_after = value;
  return reply;
}

}  // namespace

std::expected<HttpReply, TransportError> http_post_form(HttpTransport& transport, std::string_view url,
                                                        std::string_view body) {
  transport.wait_for_turn();
  auto r = run(transport.agent(), url, body,
               {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"});
  if (!r) return std::unexpected(std::move(r.error()));
  if (!utf8_valid(r->body)) return std::unexpected(TransportError::body("тело ответа не в UTF-8"));
  return HttpReply{r->status, std::move(r->body), std::move(r->retry_after)};
}

std::expected<HttpReply, TransportError> http_get_json(HttpTransport& transport, std::string_view url,
                                                       Resend resend) {
  auto r = run(transport.agent(), url, std::nullopt, {"Accept: application/json"}, resend);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!utf8_valid(r->body)) return std::unexpected(TransportError::body("тело ответа не в UTF-8"));
  return HttpReply{r->status, std::move(r->body), std::move(r->retry_after)};
}

std::expected<HttpBytesReply, TransportError> http_get(HttpTransport& transport, std::string_view url) {
  auto r = run(transport.agent(), url, std::nullopt, {});
  if (!r) return std::unexpected(std::move(r.error()));
  return HttpBytesReply{r->status, std::move(r->body)};
}

}  // namespace qov
