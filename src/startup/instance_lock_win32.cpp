// The data directory's lock with LockFileEx, and raising the running client's window: its visible
// top-level window by process id, restored when minimised and brought to the foreground.
#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "cache/cache_files.hpp"
#include "startup/instance_lock.hpp"

namespace qov {

// A handle_ of -1 equals INVALID_HANDLE_VALUE and marks an object that holds nothing. Closing the
// handle also makes Windows release the byte-range lock, so no unlock call is needed.
InstanceLock::~InstanceLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

std::optional<long> read_pid(HANDLE file) {
  char buf[32] = {};
  // At most 31 bytes are read, so the last one stays zero and strtol always finds an end:
  // "1234\r\n" gives 1234.
  DWORD n = 0;
  OVERLAPPED at{};
  if (!ReadFile(file, buf, sizeof buf - 1, &n, &at) || n == 0) return std::nullopt;
  const long pid = std::strtol(buf, nullptr, 10);
  if (pid <= 0) return std::nullopt;
  return pid;
}

void write_pid(HANDLE file) {
  const std::string text = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD n = 0;
  OVERLAPPED at{};
  if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, &at)) {
    // SetEndOfFile cuts at the file pointer, so the pointer is moved first. Writing "678\r\n" over
    // "12345\r\n" leaves 5 bytes, without the longer text's tail. A failed write is ignored, as
    // the lock does not depend on the text.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(text.size());
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  }
}

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Owned windows, such as dialogs, are skipped. Returning FALSE ends the enumeration at the first
  // match.
  if (pid == search->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Sharing for read and write lets a second process open the file too, so LockFileEx alone decides
// who wins and the loser can still read the holder's id.
InstanceLockAttempt try_lock_data_dir(const DataDir& dir) {
  InstanceLockAttempt out;
  if (auto made = cache_files::create_private_folders(dir); !made) {
    out.state = InstanceLockState::Refused;
    out.error = dir.string() + ": " + made.error().message();
    return out;
  }
  const std::filesystem::path path = dir / "instance.lock";
  // A link in the lock's place is not followed: it could hold the lock for someone else.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    out.state = InstanceLockState::Refused;
    out.error = path.string() + ": " + std::system_category().message(static_cast<int>(GetLastError()));
    return out;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    out.state = InstanceLockState::Refused;
    out.error = path.string() + ": это ссылка";
    return out;
  }
  // The lock covers a byte range past any text written, so the holder's process id stays readable.
  OVERLAPPED range{};
  range.Offset = 0xFFFFFFF0u;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    const DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      out.state = InstanceLockState::Busy;
      // Stays empty when the file has no usable number, for example before the holder, which locks
      // first, has written its id.
      out.holder_pid = read_pid(file);
    } else {
      out.state = InstanceLockState::Refused;
      out.error = path.string() + ": " + std::system_category().message(static_cast<int>(err));
    }
    CloseHandle(file);
    return out;
  }
  write_pid(file);
  out.state = InstanceLockState::Held;
  // The handle now belongs to out.lock, and the lock lasts as long as that ownership.
  out.lock = InstanceLock(reinterpret_cast<std::intptr_t>(file));
  return out;
}

bool raise_running_client(long pid) {
  Search search{static_cast<DWORD>(pid), nullptr};
  // The return value is no use here: EnumWindows also returns FALSE when the callback stops it on
  // a match.
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  return SetForegroundWindow(search.found) != 0;
}

}  // namespace qov
#endif
