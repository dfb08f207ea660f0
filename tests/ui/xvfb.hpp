#pragma once
// A private X server for one test: started with -displayfd so the display number is free, DISPLAY points
// at it while the object lives.

#include <optional>
#include <string>

namespace qov::test {

class Xvfb {
 public:
  // Empty when the Xvfb binary is missing or the server did not come up; `why` says which.
  static std::optional<Xvfb> start(std::string& why);
  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&&) = delete;
  ~Xvfb();
  const std::string& display() const { return display_; }
  int pid() const { return pid_; }

 private:
  Xvfb(int pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  int pid_ = -1;
  std::string display_;
};

}  // namespace qov::test

// Starts Xvfb for the current test or skips it with the reason.
#define QOV_REQUIRE_XVFB(var)                     \
  std::string var##_why;                          \
  auto var = ::qov::test::Xvfb::start(var##_why); \
  if (!var) GTEST_SKIP() << "Xvfb unavailable: " << var##_why
