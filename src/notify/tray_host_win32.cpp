// Windows tray: a hidden window of the class "QovZuraNotifyTray" on thread qov-notify, one icon in the
// notification area that each balloon replaces, and the balloon callbacks routed to the pending click.
// Implements: registration, balloons with or without sound, click / hide / time-out routing.
// Not implemented: a menu or any reaction to the icon itself.
#ifdef _WIN32

#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "notify/balloon_text.hpp"
#include "notify/notification_ids.hpp"
#include "notify/tray_host.hpp"
#include "notify/tray_image.hpp"

namespace qov {

namespace {

constexpr wchar_t kClassName[] = L"QovZuraNotifyTray";
// Lies in the range from 0x8000 that Windows leaves to applications, so it cannot collide with a
// system message.
constexpr UINT kBalloonMessage = 0x8001;
constexpr UINT kIconId = 1;
#ifdef _WIN64
// cbSize tells Windows which layout it is given, so a packing change has to stop the 64-bit build
// here rather than make the calls fail at run time.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(WNDCLASSEXW) == 80);
#endif

// The pending click belongs to this thread; the window procedure runs on it inside DispatchMessageW.
thread_local ClickRouter* t_router = nullptr;

// The icons that show adds send kBalloonMessage here, with the icon id in wparam and the shell's
// event in lparam, which is the layout in force as long as NIM_SETVERSION is not used.
LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Destroying the window posts no WM_QUIT, so the thread's message queue can outlive the tray.
  if (message == WM_DESTROY) return 0;
  if (message != kBalloonMessage) return DefWindowProcW(window, message, wparam, lparam);
  if (!t_router) return 0;
  BalloonEvent event = BalloonEvent::Other;
  switch (static_cast<UINT>(lparam)) {
    case NIN_BALLOONHIDE:
      event = BalloonEvent::Hidden;
      break;
    case NIN_BALLOONTIMEOUT:
      event = BalloonEvent::TimedOut;
      break;
    case NIN_BALLOONUSERCLICK:
      event = BalloonEvent::Clicked;
      break;
    // Mouse moves and presses on the icon arrive here too and reach the router as Other.
    default:
      break;
  }
  t_router->on_balloon_event(static_cast<std::uint32_t>(wparam), event);
  return 0;
}

// The drawn icon, or none; every object made on the way is released.
HICON create_tray_icon() {
  const auto pixels = draw_tray_icon_bgra();
  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kTrayIconSize;
  info.bmiHeader.biHeight = -kTrayIconSize;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(kTrayIconBytes);
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HICON icon = nullptr;
  if (colour && bits) {
    // One copy is enough: a row of 32 pixels at 32 bits is 128 bytes, a multiple of four, so the
    // bitmap has no row padding and both sides hold 4096 bytes.
    std::memcpy(bits, pixels.data(), pixels.size());
    // An all-zero mask: the alpha channel alone decides what is transparent.
    static const BYTE mask_bits[128] = {};
    // One bit per pixel: 32 rows of 4 bytes make the 128 bytes of mask_bits.
    HBITMAP mask = CreateBitmap(kTrayIconSize, kTrayIconSize, 1, 1, mask_bits);
    if (mask) {
      ICONINFO icon_info{};
      icon_info.fIcon = TRUE;
      icon_info.hbmMask = mask;
      icon_info.hbmColor = colour;
      // CreateIconIndirect copies both bitmaps, so they are deleted below whether or not it
      // succeeds.
      icon = CreateIconIndirect(&icon_info);
      DeleteObject(mask);
    }
  }
  if (colour) DeleteObject(colour);
  ReleaseDC(nullptr, screen);
  return icon;
}

// Windows finds an icon by its window and id, so NIM_DELETE must be given the same pair as
// NIM_ADD. The zeroed rest matters to copy_text, which writes no terminator.
NOTIFYICONDATAW icon_data(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(NOTIFYICONDATAW);
  data.hWnd = window;
  data.uID = id;
  return data;
}

// wchar_t is 16 bits on Windows, so the units are copied unchanged. max_units must leave one unit
// of the field free: szTip holds 128, hence 127, and "Qov Zura" fills 8 and ends at the zero in
// the ninth.
void copy_text(wchar_t* out, std::string_view text, std::size_t max_units) {
  const std::u16string wide = to_utf16_cut(text, max_units);
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));  // the rest stays zero
}

// Register, pump and destroy on one thread, because a window's messages and DestroyWindow belong
// to the thread that created it. The router is held by reference and must outlive the tray.
class WindowsTray final : public TrayHost {
 public:
  explicit WindowsTray(ClickRouter& router) : router_(router) { t_router = &router_; }
  ~WindowsTray() override {
    tear_down();
    t_router = nullptr;
  }

  std::expected<void, std::string> register_icon() override {
    // A repeated call after success does nothing; after a failure no state is left behind, so a
    // new call starts from the beginning.
    if (icon_added_) return {};
    instance_ = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.lpfnWndProc = tray_window_proc;
    window_class.hInstance = instance_;
    window_class.lpszClassName = kClassName;
    if (!RegisterClassExW(&window_class)) {
      return std::unexpected(std::string("RegisterClassExW: не удалось зарегистрировать класс значка"));
    }
    class_registered_ = true;
    window_ =
        CreateWindowExW(0, kClassName, L"Qov Zura", 0, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    if (!window_) {
      tear_down();
      return std::unexpected(std::string("CreateWindowExW: не удалось создать скрытое окно значка"));
    }
    icon_ = create_tray_icon();
    own_icon_ = icon_ != nullptr;
    if (!icon_) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    if (!icon_) {
      tear_down();
      return std::unexpected(std::string("не удалось получить HICON для значка"));
    }
    NOTIFYICONDATAW data = icon_data(window_, kIconId);
    // Without NIF_MESSAGE this first icon sends no callbacks; they begin with the icons that show
    // adds.
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = icon_;
    copy_text(data.szTip, "Qov Zura", 127);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      tear_down();
      return std::unexpected(std::string("Shell_NotifyIconW(NIM_ADD): не удалось зарегистрировать значок"));
    }
    icon_added_ = true;
    current_id_ = kIconId;
    return {};
  }

  std::expected<void, std::string> show(const BalloonRequest& balloon) override {
    if (!icon_added_) return std::unexpected(std::string(kIconNotRegistered));
    std::optional<std::uint32_t> id = notification_ids().take();
    if (!id) return std::unexpected(std::string(kIdsExhausted));
    NOTIFYICONDATAW data = icon_data(window_, *id);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    data.uCallbackMessage = kBalloonMessage;
    data.hIcon = icon_;
    copy_text(data.szTip, "Qov Zura", 127);
    copy_text(data.szInfo, balloon.body, kBalloonBodyUnits);
    copy_text(data.szInfoTitle, balloon.title, kBalloonTitleUnits);
    data.dwInfoFlags = balloon.sound ? NIIF_INFO : (NIIF_INFO | NIIF_NOSOUND);
    // Adding before deleting means that a failed add leaves the old icon, current_id_ and the
    // armed click as they were.
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      return std::unexpected(std::string("Shell_NotifyIconW(NIM_ADD): уведомление не показано"));
    }
    // If the ids taken are 7 and then 8, the first call deletes kIconId and stores 7, and the
    // second deletes 7 and stores 8.
    NOTIFYICONDATAW previous = icon_data(window_, current_id_);
    Shell_NotifyIconW(NIM_DELETE, &previous);
    current_id_ = *id;
    router_.arm_click(balloon.dialog_id, *id);
    return {};
  }

  void pump() override {
    MSG message;
    // The null window takes messages for the whole thread, and the loop ends as soon as the queue
    // is empty, so the call does not wait.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Each step has its own guard, so this also undoes a half-finished register_icon and can be
  // repeated. The order counts: NIM_DELETE names the window, and a class cannot be unregistered
  // while a window of it exists.
  void tear_down() override {
    if (icon_added_) {
      router_.discard_click();
      NOTIFYICONDATAW data = icon_data(window_, current_id_);
      Shell_NotifyIconW(NIM_DELETE, &data);
      icon_added_ = false;
    }
    if (icon_) {
      // The fallback from LoadIconW is a shared system icon, which must not be destroyed.
      if (own_icon_) DestroyIcon(icon_);
      icon_ = nullptr;
    }
    if (window_) {
      DestroyWindow(window_);
      window_ = nullptr;
    }
    if (class_registered_) {
      UnregisterClassW(kClassName, instance_);
      class_registered_ = false;
    }
  }

 private:
  ClickRouter& router_;
  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT current_id_ = kIconId;
  bool own_icon_ = false;
  bool icon_added_ = false;
  bool class_registered_ = false;
};

}  // namespace

// The constructor sets t_router for the calling thread, so call this on the thread that will run
// pump.
std::unique_ptr<TrayHost> make_platform_tray_host(ClickRouter& router) {
  return std::make_unique<WindowsTray>(router);
}

}  // namespace qov

#endif  // _WIN32
