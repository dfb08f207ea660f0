#include "media/session_folders.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

#include "util/parse_int.hpp"
#include "util/utf8.hpp"

namespace qov {
namespace fs = std::filesystem;

std::string session_folder_name(std::int64_t process_id, std::int64_t now_ms) {
  return fmt::format("session-{}-{}", process_id, now_ms);
}

bool is_stale_session_name(std::string_view name, std::int64_t now_ms) {
  constexpr std::string_view prefix = "session-";
  if (!utf8_valid(name) || !name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  auto started = parse_i64(rest.substr(dash + 1));
  if (!started) return false;
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now_ms, *started, &age))
    age = *started < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return age > kStaleSessionMs;
}

namespace {

// A folder whose lock file exists but cannot be locked belongs to a live process (or is not ours to
// judge) and stays.
bool session_unused(const fs::path& folder) {
  std::error_code ec;
  fs::path lock_file = folder / kSessionLockFile;
  auto st = fs::symlink_status(lock_file, ec);
  if (st.type() == fs::file_type::not_found) return true;  // reported with an error code too
  if (ec) return false;
  if (st.type() != fs::file_type::regular) return false;
  auto lock = SessionLock::acquire(lock_file, false);
  return lock.has_value();
}

// Only the user may look inside, whatever the umask; a folder an older version made readable is
// closed as well. A failure shows when a file is written there.
void make_private_folder(const fs::path& folder) {
  std::error_code ec;
#ifdef _WIN32
  fs::create_directory(folder, ec);
#else
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  if (fs::is_directory(fs::symlink_status(folder, ec))) ::chmod(folder.c_str(), 0700);
#endif
}

}  // namespace

void remove_stale_sessions(const fs::path& tmp, std::int64_t now_ms) {
  std::error_code ec;
  fs::directory_iterator it(tmp, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    // u8string: a name the system code page cannot hold must not throw on Windows.
    const std::u8string name = path.filename().u8string();
    if (!is_stale_session_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                               now_ms))
      continue;
    std::error_code sec;
    auto st = fs::symlink_status(path, sec);
    if (sec) continue;
    if (st.type() == fs::file_type::directory && !session_unused(path)) continue;
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(path, sec);
  }
}

WorkingFolders prepare_working_folders(const fs::path& base, std::string_view folder_name,
                                       std::int64_t process_id, std::int64_t now_ms) {
  WorkingFolders folders;
  std::error_code ec;
  // The players open files by absolute URL: a relative data folder would make every file unplayable.
  fs::path absolute_base = fs::absolute(base, ec);
  if (ec) absolute_base = base;
  folders.tmp = absolute_base / fs::path(std::u8string(folder_name.begin(), folder_name.end()));
  fs::create_directories(absolute_base, ec);
  make_private_folder(folders.tmp);
  remove_stale_sessions(folders.tmp, now_ms);
  folders.session = folders.tmp / session_folder_name(process_id, now_ms);
  make_private_folder(folders.session);
  if (auto lock = SessionLock::acquire(folders.session / kSessionLockFile, true))
    folders.lock = std::move(*lock);
  return folders;
}

WorkingFolders prepare_working_folders(const fs::path& base, std::string_view folder_name) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return prepare_working_folders(base, folder_name, current_process_id(), static_cast<std::int64_t>(now));
}

void remove_session_folder(const fs::path& tmp, const fs::path& session) {
  std::error_code ec;
  if (!session.empty()) fs::remove_all(session, ec);
  // Fails while another process's session folder is still in it; that is the point.
  if (!tmp.empty()) fs::remove(tmp, ec);
}

void release_working_folders(WorkingFolders& folders) {
  folders.lock.release();
  remove_session_folder(folders.tmp, folders.session);
}

}  // namespace qov
