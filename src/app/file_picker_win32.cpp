// Windows file dialog: GetOpenFileNameW with OFN_ALLOWMULTISELECT and the Explorer style. Implements:
// several files, one title; no filters. The result buffer holds the folder, then each file name,
// each ended by a NUL, the list ended by a second NUL (one full path alone when one file was chosen).
#ifdef _WIN32
#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "app/file_picker.hpp"

namespace qov {
namespace {

std::wstring widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

class CommonDialogFilePicker final : public FilePicker {
 public:
  std::vector<std::filesystem::path> pick_files(const std::string& title) override {
    std::wstring wtitle = widen(title);
    std::vector<wchar_t> buffer(65536, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = wtitle.c_str();
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return {};
    std::vector<std::wstring> parts;
    const wchar_t* p = buffer.data();
    while (*p != L'\0') {
      parts.emplace_back(p);
      p += parts.back().size() + 1;
    }
    std::vector<std::filesystem::path> paths;
    if (parts.size() == 1) {
      paths.emplace_back(parts[0]);
      return paths;
    }
    for (std::size_t i = 1; i < parts.size(); ++i)
      paths.push_back(std::filesystem::path(parts[0]) / parts[i]);
    return paths;
  }
};

}  // namespace

std::shared_ptr<FilePicker> native_file_picker() {
  return std::make_shared<CommonDialogFilePicker>();
}

}  // namespace qov
#endif
