#pragma once
// A failed operating-system call as the updater reports it: the system's own error text.

#include <expected>
#include <string>

namespace qovupd {

struct SysError {
  std::string text;
  bool not_found = false;  // the path (or a folder on it) does not exist
};

template <class T>
using SysResult = std::expected<T, SysError>;

// The text of the calling thread's last error (errno, or GetLastError on Windows).
SysError last_sys_error();

}  // namespace qovupd
