#pragma once
// The per-process working folders below "voice-tmp" and "recording-tmp": "session-{pid}-{start ms}".
// Each process holds an exclusive lock on a file in its own session folder for its life, so that a
// second client process never removes a folder that is still in use, however old its name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/session_lock.hpp"

namespace qov {

inline constexpr std::int64_t kStaleSessionMs = 3'600'000;
inline constexpr std::string_view kSessionLockFile = "session.lock";

std::string session_folder_name(std::int64_t process_id, std::int64_t now_ms);

// True when the name is "session-{anything}-{signed decimal}" and that time is more than an hour
// before now (a saturating difference); a future time is never stale.
bool is_stale_session_name(std::string_view name, std::int64_t now_ms);

// Removes the stale entries of `tmp` whose lock can be taken (links are removed, never followed).
// Failures are ignored.
void remove_stale_sessions(const std::filesystem::path& tmp, std::int64_t now_ms);

struct WorkingFolders {
  std::filesystem::path tmp;
  std::filesystem::path session;
  SessionLock lock;  // held for the life of the folders
};

// tmp = base / folder_name, created; stale sessions removed; session = tmp / session_folder_name,
// created and locked. Failures are ignored: writing into the folder then fails where it is used.
WorkingFolders prepare_working_folders(const std::filesystem::path& base, std::string_view folder_name);
WorkingFolders prepare_working_folders(const std::filesystem::path& base, std::string_view folder_name,
                                       std::int64_t process_id, std::int64_t now_ms);

// Removes the session folder, then tmp when it is empty. Failures are ignored.
void remove_session_folder(const std::filesystem::path& tmp, const std::filesystem::path& session);

// Releases the lock and removes the folders.
void release_working_folders(WorkingFolders& folders);

std::int64_t current_process_id();

}  // namespace qov
