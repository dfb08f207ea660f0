#pragma once
// The updater's only user interface: one file dialog and three kinds of message box.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qovupd {

inline constexpr std::string_view kChooseTitle = "Выберите подписанное обновление Qov Zura";
inline constexpr std::string_view kFilterName = "Qov Zura";
inline constexpr std::string_view kPackageExtension = "qovupdate";

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // No value when the user cancels; an error when the dialog itself cannot be shown.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> choose_package() = 0;
  // True only for Yes; an error when the box cannot be shown, which the caller takes as No.
  virtual std::expected<bool, std::string> ask_yes_no(std::string_view caption, std::string_view text) = 0;
  virtual void show_info(std::string_view caption, std::string_view text) = 0;
  virtual void show_error(std::string_view caption, std::string_view text) = 0;
};

}  // namespace qovupd
