#pragma once
// Environment lookup seam. A variable counts only when it is set and its value is valid UTF-8.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

class Env {
 public:
  virtual ~Env() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // Set at all, whatever its bytes (for settings that count "set, even empty").
  virtual bool is_set(std::string_view name) const = 0;
};

class SystemEnv final : public Env {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  bool is_set(std::string_view name) const override;
};

// Tests: a fixed map of variables.
class MapEnv final : public Env {
 public:
  MapEnv() = default;
  explicit MapEnv(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void unset(std::string_view name) {
    if (auto it = vars_.find(name); it != vars_.end()) vars_.erase(it);
  }
  std::optional<std::string> get(std::string_view name) const override;
  bool is_set(std::string_view name) const override { return vars_.find(name) != vars_.end(); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

const Env& system_env();

}  // namespace qov
