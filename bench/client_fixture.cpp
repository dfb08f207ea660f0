/*
 * Prepares what a client process starts from and then measures that process from outside.
 * fill_cache and store_session write the cache and the tokens for the same user, kE2eUserId, and
 * belong before the client's start; a failure in either aborts the benchmark. CPU and memory come
 * from /proc, the first frame from a marker file and later frames from a log, and these readers
 * report a missing source as 0, an empty list or no value. spread_of condenses the collected
 * times.
 */
#include "client_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/token_store.hpp"
#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "cache/messages.hpp"
#include "cache/meta.hpp"
#include "config/oauth_config.hpp"
#include "main/e2e_portal.hpp"

namespace qov::bench {

using namespace qov::test;

namespace {

// Ids rise from 1 to count with dates one minute apart, so the last message built is the newest
// and is the one that huge enlarges.
std::vector<ChatMessage> messages_of(const std::string& dialog, std::int64_t chat_id, int count, bool huge) {
  std::vector<ChatMessage> messages;
  for (int i = 1; i <= count; ++i) {
    ChatMessage m;
    m.chat_id = chat_id;
    m.id = i;
    m.dialog_id = dialog;
    m.author_id = 1 + i % 40;
    m.date = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 60'000;
    m.text = "Сообщение номер " + std::to_string(i) + " с [b]разметкой[/b]";
    if (huge && i == count) {
      m.text.clear();
      // Appending the current size makes each line different. The loop ends on the first line that
      // reaches 2 MiB, so the text may run slightly over.
      while (m.text.size() < 2 * 1024 * 1024)
        m.text += "очень длинное сообщение " + std::to_string(m.text.size()) + "\n";
    }
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace

void fill_cache(const std::filesystem::path& data_dir, const std::string& portal, const CacheShape& shape) {
  auto db = open_cache(cache_path(data_dir, portal, kE2eUserId));
  if (!db) abort();
  std::vector<Chat> chats;
  for (int i = 0; i < shape.chats; ++i) {
    Chat c;
    // The first chat is the open dialog with chat id 5, and i = 1 gives "chat1001", which is
    // kOtherDialog. These ids must agree with those passed to messages_of below, and the second
    // chat needs shape.chats of at least 2.
    c.dialog_id = i == 0 ? std::string(kE2eDialog) : "chat" + std::to_string(1000 + i);
    c.chat_id = i == 0 ? 5 : 1000 + i;
    c.kind = "chat";
    c.title = "Чат номер " + std::to_string(i);
    c.color = "#3e99ce";
    c.unread = static_cast<std::uint32_t>(i % 5);
    c.last_message =
        MessagePreview{i * 10, "Последнее сообщение чата " + std::to_string(i), i, "Автор", i, false};
    // Activity falls by one millisecond per chat, so the list order is fixed and the open dialog
    // is the most recent.
    c.date_last_activity = 1'700'000'000'000 + 1000 - i;
    chats.push_back(std::move(c));
  }
  if (!save_chats(*db, chats)) abort();
  std::vector<User> users;
  for (int i = 1; i <= 500; ++i)
    users.push_back(User{i, "Пользователь " + std::to_string(i), "", "#aabbcc", "", ""});
  if (!upsert_users(*db, users)) abort();
  if (!upsert_messages(*db, messages_of(std::string(kE2eDialog), 5, shape.open_messages, shape.huge_newest)))
    abort();
  if (shape.other_messages > 0 &&
      !upsert_messages(*db, messages_of(std::string(kOtherDialog), 1001, shape.other_messages, false)))
    abort();
  if (!set_open_dialog(*db, std::string(kE2eDialog))) abort();
}

void store_session(E2eClient& client) {
  const ProcessEnv env = client.env();
  // load_oauth_config takes no arguments, so the client's variables are put into this process's
  // environment first. They replace existing values and remain set after the return.
  for (const auto& [k, v] : env.set) setenv(k.c_str(), v.c_str(), 1);
  auto config = load_oauth_config();
  if (!config) abort();
  TokenSet t;
  t.portal = config->portal;
  t.user_id = kE2eUserId;
  t.access_token = "bench-access";
  t.refresh_token = "bench-refresh";
  // Wall-clock seconds, one hour ahead, so the client does not start with an expired token.
  t.expires_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      3600;
  t.client_endpoint = client.portal().rest_endpoint();
  if (!save_tokens(choose_token_store(*config), t)) abort();
}

ProcessEnv shipped_env(const E2eClient& client) {
  ProcessEnv env = client.env();
  env.set["SSL_CERT_FILE"] = e2e_certificates().ca_file.string();
  return env;
}

double resident_mb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The value is in kB after the label; stod skips the padding and stops at the unit, so 204800
    // kB gives 200.
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The second field is the program's name in parentheses and may itself hold spaces or brackets.
  // Searching for the last one and skipping two characters lands on field 3.
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Counting starts at 3 to keep the numbering of the proc manual, where 14 is user time and 15
  // system time. Both are in clock ticks: 150 + 50 at 100 ticks a second is 2 seconds.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The 30 seconds and the returned milliseconds both count from start, not from this call.
std::optional<double> wait_for_file(const std::filesystem::path& p, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(30)) {
    std::error_code ec;
    // An empty file does not count, as it can exist before its content is written. On error
    // file_size returns a huge value, so the size test alone would pass for a missing file.
    if (std::filesystem::file_size(p, ec) > 0 && !ec) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

// Reading stops at the first incomplete pair. The times compare with Clock::now() only if the
// log's writer stamps nanoseconds of the same steady clock.
std::vector<Present> read_presents(const std::filesystem::path& log) {
  std::vector<Present> out;
  std::ifstream in(log);
  long long ns = 0;
  unsigned long long hash = 0;
  while (in >> ns >> hash) out.push_back({Clock::time_point(std::chrono::nanoseconds(ns)), hash});
  return out;
}

Spread spread_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // An even count averages the two middle values, so 1, 2, 3, 4 gives 2.5. The 95th percentile is
  // a plain index: 50 samples take v[47], and 20 or fewer take the maximum.
  const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v[std::min(n - 1, (n * 95) / 100)], v.back()};
}

}  // namespace qov::bench
