#include "transport/curl_request.hpp"

#include "transport/abandon.hpp"
#include "transport/ca_store.hpp"

#include <curl/curl.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace qov::detail {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The multi handle keeps the thread's connections and lets a transfer wait in short slices, so an
// abandon condition is seen within kAbandonCheckInterval however silent the server is.
struct ThreadHandle {
  CURL* handle = nullptr;
  CURLM* multi = nullptr;
  ThreadHandle() {
    global_init_once();
    handle = curl_easy_init();
    multi = curl_multi_init();
  }
  ~ThreadHandle() {
    if (multi) curl_multi_cleanup(multi);
    if (handle) curl_easy_cleanup(handle);
  }
};

ThreadHandle& thread_handle() {
  thread_local ThreadHandle h;
  return h;
}

bool is_redirect_status(std::uint16_t s) {
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Scheme, host and port as libcurl reads them (default port filled in); none when unparsable.
struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::string ascii_lower(const char* s) {
  std::string out(s ? s : "");
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Origin> origin_of(const char* url) {
  if (!url) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    out = Origin{ascii_lower(scheme), ascii_lower(host), port ? port : ""};
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

struct State {
  const CurlRequest* req = nullptr;
  CURL* handle = nullptr;
  CurlOutcome out;
  bool head_open = false;
  bool first_request_seen = false;
  std::optional<Origin> request_origin;
  bool refused_redirect = false;
  bool head_since_request = false;  // a reply head arrived after the last request went out
  bool refused_resend = false;
  bool refused_address = false;
  // The io limit: the time of the last byte that moved on the connection, either way. Counted
  // from the moment the connection is ready; setting it up is bounded by the call timeout alone.
  std::optional<std::chrono::steady_clock::time_point> last_byte_at;
  curl_off_t received = 0, sent = 0;
  bool stalled = false;
  bool abandoned = false;
};

void note_byte(State& st) {
  if (st.last_byte_at) st.last_byte_at = std::chrono::steady_clock::now();
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<State*>(user);
  note_byte(*st);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new head: an earlier one was informational or a redirect that is being followed.
    st->out.headers.clear();
    st->out.got_final_head = false;
    st->out.body_started = false;
    st->head_open = true;
    st->head_since_request = true;
    std::size_t sp = line.find(' ');
    unsigned code = 0;
    if (sp != std::string_view::npos)
      for (std::size_t i = sp + 1;
           i < line.size() && i < sp + 4 && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
    st->out.status = static_cast<std::uint16_t>(code);
    return size * n;
  }
  if (!st->head_open) return size * n;
  if (line == "\r\n" || line == "\n") {
    st->head_open = false;
    std::uint16_t s = st->out.status;
    if (s >= 100 && s < 200) return size * n;
    bool has_location = std::any_of(st->out.headers.begin(), st->out.headers.end(),
                                    [](const auto& h) { return iequals(h.first, "location"); });
    bool followed = st->req->agent->redirect_limit > 0 && is_redirect_status(s) && has_location;
    if (followed) return size * n;
    st->out.got_final_head = true;
    if (st->req->on_head && !st->req->on_head(s)) {
      st->out.stopped_by_head = true;
      return 0;
    }
    return size * n;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string_view value = line.substr(colon + 1);
  // Keep the raw value bytes (only surrounding white space and the line end removed).
  st->out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(value)));
  return size * n;
}

// Runs before every request of a transfer: the first one, each new request libcurl makes after a
// reply (a redirect hop), and libcurl's own silent resend after a reused connection closed without
// any reply. That resend is refused for a POST and a GET that must not go out twice: the server may
// have acted on the request, and the callers decide what is repeated (an upload never is; a token
// grant is used up by its first request). A hop that still carries the body (307, 308) may only go
// back to the origin of the request: the body holds the access token or other secrets.
int on_prereq(void* user, char*, char*, int, int) {
  auto* st = static_cast<State*>(user);
  st->last_byte_at = std::chrono::steady_clock::now();
  char* url = nullptr;
  curl_easy_getinfo(st->handle, CURLINFO_EFFECTIVE_URL, &url);
  std::optional<Origin> origin = origin_of(url);
  if (!st->first_request_seen) {
    st->first_request_seen = true;
    st->request_origin = std::move(origin);
    return CURL_PREREQFUNC_OK;
  }
  if (!st->head_since_request) {
    if (!st->req->post_body && !st->req->never_resend) return CURL_PREREQFUNC_OK;
    st->refused_resend = true;
    return CURL_PREREQFUNC_ABORT;
  }
  st->head_since_request = false;
  char* method = nullptr;
  curl_easy_getinfo(st->handle, CURLINFO_EFFECTIVE_METHOD, &method);
  bool sends_body = !method || std::string_view(method) != "GET";
  if (sends_body && (!origin || !st->request_origin || *origin != *st->request_origin)) {
    st->refused_redirect = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Every connection of the transfer, redirect hops included, opens its socket here: the address is
// the one libcurl resolved and is about to connect to, the host the one of the URL being requested.
curl_socket_t on_open_socket(void* user, curlsocktype, struct curl_sockaddr* address) {
  auto* st = static_cast<State*>(user);
  IpAddress ip;
  if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
  } else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
  } else {
    st->refused_address = true;
    return CURL_SOCKET_BAD;
  }
  char* url = nullptr;
  curl_easy_getinfo(st->handle, CURLINFO_EFFECTIVE_URL, &url);
  std::optional<Origin> origin = origin_of(url);
  if (!origin || !st->req->agent->options.connect_check(ip, origin->host)) {
    st->refused_address = true;
    return CURL_SOCKET_BAD;
  }
#ifdef SOCK_CLOEXEC
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#else
  return ::socket(address->family, address->socktype, address->protocol);
#endif
}

// libcurl calls it while bytes move and at every turn of the loop in run_transfer while none do, so
// a stalled connection is given up within kAbandonCheckInterval after the limit. The byte counts
// cover the bodies; the header callback stamps reply heads.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* st = static_cast<State*>(user);
  if (abandon_requested()) {
    st->abandoned = true;
    return 1;
  }
  if (!st->last_byte_at) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (received != st->received || sent != st->sent) {
    st->received = received;
    st->sent = sent;
    st->last_byte_at = now;
    return 0;
  }
  if (now - *st->last_byte_at < st->req->agent->io_timeout) return 0;
  st->stalled = true;
  return 1;
}

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<State*>(user);
  note_byte(*st);
  st->out.body_started = true;
  if (st->req->on_body && !st->req->on_body(std::string_view(data, size * n))) {
    st->out.stopped_by_body = true;
    return 0;
  }
  return size * n;
}

// curl_easy_perform waits up to a second between looks at a silent connection; this loop looks
// every kAbandonCheckInterval.
CURLcode run_transfer(CURLM* multi, CURL* h, State& st) {
  if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        rc = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (abandon_requested()) {
      st.abandoned = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    const auto slice = static_cast<int>(kAbandonCheckInterval.count());
    if (curl_multi_poll(multi, nullptr, 0, slice, nullptr) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi, h);
  return rc;
}

}  // namespace

CurlOutcome perform_request(const CurlRequest& request) {
  State st;
  st.req = &request;
  if (abandon_requested()) {
    st.out.abandoned = true;
    st.out.error_text = std::string(kAbandonedText);
    return std::move(st.out);
  }
  ThreadHandle& thread = thread_handle();
  CURL* h = thread.handle;
  if (!h || !thread.multi) {
    st.out.error_text = "libcurl handle could not be created";
    return std::move(st.out);
  }
  st.handle = h;
  curl_easy_reset(h);
  const HttpAgent& agent = *request.agent;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string url(request.url);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only the web: a link from a reply must never make the client read a local file or talk FTP.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  bool https = url.size() >= 8 && iequals(std::string_view(url).substr(0, 8), "https://");
  // A redirect never downgrades https to http: the request may carry the access token.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  use_shared_ca_store(h, agent.options.ca_file);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(agent.call_timeout.count()));
  // Resolving, connecting and the TLS handshake get the no-data limit too: a server that takes the
  // connection and never completes it is as silent as one that stops answering.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent.io_timeout.count()));
  // libcurl has no per-read limit, and its low-speed check averages over a window and counts the
  // uploaded body; the progress callback measures the silence itself.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &st);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &st);
  if (agent.options.connect_check) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &st);
  }
  if (agent.redirect_limit > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(agent.redirect_limit));
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (request.post_body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Never a null pointer: with one, libcurl would read the body from its read callback (stdin).
    const char* data = request.post_body->empty() ? "" : request.post_body->data();
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* list = nullptr;
  for (const auto& hdr : request.headers) list = curl_slist_append(list, hdr.c_str());
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (request.receive_buffer > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, request.receive_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);

  CURLcode rc = run_transfer(thread.multi, h, st);
  curl_slist_free_all(list);
  // Drop the pointers into this call's locals before the handle waits for the next request.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  if (st.abandoned) {
    st.out.ok = false;
    st.out.abandoned = true;
    st.out.error_text = std::string(kAbandonedText);
    return std::move(st.out);
  }
  if (st.stalled) {
    st.out.ok = false;
    st.out.silent = true;
    st.out.error_text = fmt::format("нет данных от сервера {} с",
                                    std::chrono::ceil<std::chrono::seconds>(agent.io_timeout).count());
    return std::move(st.out);
  }
  if (st.refused_address) {
    st.out.ok = false;
    st.out.error_text = std::string(kAddressRefusedText);
    return std::move(st.out);
  }
  if (st.refused_redirect || st.refused_resend) {
    st.out.ok = false;
    st.out.error_text =
        std::string(st.refused_redirect ? kCrossOriginPostRedirectText : kClosedWithoutReplyText);
    return std::move(st.out);
  }
  if (rc == CURLE_OK) {
    st.out.ok = true;
    if (!st.out.got_final_head) {
      // A reply without a head of its own cannot happen over HTTP; treat it as a failed request.
      st.out.ok = false;
      st.out.error_text = "no reply head";
    }
  } else {
    st.out.error_text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // Timed out before the connection was ready: the set-up hit the no-data limit.
    st.out.silent = rc == CURLE_OPERATION_TIMEDOUT && !st.last_byte_at;
  }
  return std::move(st.out);
}

}  // namespace qov::detail
