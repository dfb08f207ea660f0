// System error texts from GetLastError through FormatMessageW, in the user's language.
#ifdef _WIN32

#include "updater/sys_error.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {

SysError last_sys_error() {
  // Read first, because later system calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // With no system message, the code number stands in, as in "Windows error 5".
  std::wstring text = n ? std::wstring(buf, n) : L"Windows error " + std::to_wstring(code);
  if (buf) LocalFree(buf);
  // System messages usually end in a line break, which is cut off here.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return SysError{narrow(text), code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
}

}  // namespace qovupd

#endif
