// Windows dialogs: the common open-file dialog (single selection, one filter) and MessageBoxW
// without an owner window.
#ifdef _WIN32

#include <shobjidl.h>

#include "updater/platform.hpp"
#include "updater/win32_text.hpp"

namespace qovupd {
namespace {

// Shows the updater's dialogs through COM and MessageBoxW, turning each outcome into a value,
// "cancelled" or an error text. Choosing a package sets up COM, configures the dialog, shows it
// and reads the path of the chosen item, leaving at the first required step that fails. ComPtr
// releases its interface on every one of those exits.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
};

// Goes through the thread's last-error value so that COM failures get their text from the same
// place as other system errors; the previous value is lost.
std::string hresult_text(HRESULT hr) {
  SetLastError(static_cast<DWORD>(hr));
  return last_sys_error().text;
}

class Win32Dialogs final : public Dialogs {
 public:
  std::expected<std::optional<std::filesystem::path>, std::string> choose_package() override {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Declared before the COM pointers, so it is destroyed after them: interfaces must be released
    // before CoUninitialize. It runs only after a successful initialisation, which includes
    // S_FALSE for a thread already initialised.
    struct Uninit {
      bool on;
      ~Uninit() {
        if (on) CoUninitialize();
      }
    } uninit{SUCCEEDED(init)};

    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    const std::wstring title = widen(kChooseTitle);
    const std::wstring name = widen(kFilterName);
    const std::wstring pattern = L"*." + widen(kPackageExtension);
    // Holds bare pointers into name and pattern, which must therefore outlive SetFileTypes.
    const COMDLG_FILTERSPEC filter{name.c_str(), pattern.c_str()};
    dialog.p->SetTitle(title.c_str());
    dialog.p->SetFileTypes(1, &filter);
    FILEOPENDIALOGOPTIONS options = 0;
    // Added to the existing options, so the defaults stay. It limits the choice to items that have
    // a file system path, which GetDisplayName asks for below.
    if (SUCCEEDED(dialog.p->GetOptions(&options))) dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM);

    hr = dialog.p->Show(nullptr);
    // Cancelling arrives as a failure code, so it must be recognised before the general FAILED
    // test.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    ComPtr<IShellItem> item;
    hr = dialog.p->GetResult(&item.p);
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    PWSTR path = nullptr;
    hr = item.p->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    // Copies the path before the buffer, which belongs to the caller, is freed.
    std::filesystem::path out(path);
    CoTaskMemFree(path);
    return out;
  }

  std::expected<bool, std::string> ask_yes_no(std::string_view caption, std::string_view text) override {
    const int r =
        MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONINFORMATION | MB_YESNO);
    // MessageBoxW returns 0 only when no box could be shown; that must not pass for a No.
    if (r == 0) return std::unexpected(last_sys_error().text);
    return r == IDYES;
  }

  void show_info(std::string_view caption, std::string_view text) override {
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONINFORMATION | MB_OK);
  }

  void show_error(std::string_view caption, std::string_view text) override {
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_OK);
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_native_dialogs() {
  return std::make_unique<Win32Dialogs>();
}

}  // namespace qovupd

#endif
