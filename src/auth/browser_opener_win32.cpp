// Windows URL opener: ShellExecuteW with the verb "open", falling back to the shell's default verb.
#ifdef _WIN32
// shellapi.h needs the base Windows types declared first.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "auth/browser_opener.hpp"

namespace qov {
namespace {

std::wstring widen(const std::string& s) {
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

bool shell_execute(const wchar_t* verb, const std::string& url) {
  std::wstring wide = widen(url);
  if (wide.empty()) return false;
  // The shell may hand the call to COM handlers, which need the thread initialised.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE r = ShellExecuteW(nullptr, verb, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  return reinterpret_cast<INT_PTR>(r) > 32;
}

class ShellUrlOpener final : public UrlOpener {
 public:
  bool shell_open_url(const std::string& url) override { return shell_execute(L"open", url); }
  bool open_url_fallback(const std::string& url) override { return shell_execute(nullptr, url); }
};

}  // namespace

std::shared_ptr<UrlOpener> system_url_opener() {
  return std::make_shared<ShellUrlOpener>();
}

}  // namespace qov
#endif
