#pragma once
// The native multi-file open dialog behind one small interface: zenity on Linux, the common file
// dialog on Windows. It blocks until the user closes it, so it only ever runs in a background task.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qov {

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // The chosen files; empty when the dialog was cancelled or could not be shown.
  virtual std::vector<std::filesystem::path> pick_files(const std::string& title) = 0;
};

std::shared_ptr<FilePicker> native_file_picker();

}  // namespace qov
