#pragma once
// A unique temporary folder per test, removed with everything in it when the object goes.
#include <filesystem>
#include <string_view>

namespace qov::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qov-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for tests; they abort the test binary on failure (test set-up faults only).
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace qov::test
