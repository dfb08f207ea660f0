// The running executable's path from GetModuleFileNameW.
#ifdef _WIN32

#include <string>

#include "updater/platform.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {

SysResult<std::filesystem::path> own_executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(last_sys_error());
    // A result equal to the buffer size means the path was cut, so the buffer doubles, for example
    // from 260 to 520, and the call is repeated.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qovupd

#endif
