#include "views/message_row_body_cache.hpp"

#include <list>
#include <mutex>
#include <string>

namespace qov::views {
namespace {

// A few rows are on screen at once; the byte budget bounds what huge expanded
// messages keep alive, but the newest entry always stays.
constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

struct Entry {
  std::string markup;
  bool full = false;
  std::optional<MessageBody> body;
  std::size_t bytes() const { return markup.size() + (body ? body->text.size() : 0); }
};

std::mutex g_mutex;
std::list<Entry> g_entries;  // newest first
std::size_t g_bytes = 0;

}  // namespace

std::optional<MessageBody> remembered_body(std::string_view markup, bool full,
                                           const std::function<std::optional<MessageBody>()>& make) {
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
      if (it->full != full || it->markup != markup) continue;
      g_entries.splice(g_entries.begin(), g_entries, it);
      return g_entries.front().body;
    }
  }
  std::optional<MessageBody> body = make();
  std::lock_guard lock(g_mutex);
  g_entries.push_front(Entry{std::string(markup), full, body});
  g_bytes += g_entries.front().bytes();
  while (g_entries.size() > 1 && (g_entries.size() > kMaxEntries || g_bytes > kMaxBytes)) {
    g_bytes -= g_entries.back().bytes();
    g_entries.pop_back();
  }
  return body;
}

}  // namespace qov::views
