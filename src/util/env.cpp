/*
 * Looks variables up in the process environment or in a map, with get hiding values that are not
 * valid UTF-8.
 */
#include "util/env.hpp"

#include <cstdlib>

#include "util/utf8.hpp"

namespace qov {

std::optional<std::string> SystemEnv::get(std::string_view name) const {
  // The view need not end in a NUL, which getenv requires, hence the copy.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v || !utf8_valid(v)) return std::nullopt;
  return std::string(v);
}

bool SystemEnv::is_set(std::string_view name) const {
  return std::getenv(std::string(name).c_str()) != nullptr;
}

std::optional<std::string> MapEnv::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end() || !utf8_valid(it->second)) return std::nullopt;
  return it->second;
}

const Env& system_env() {
  static const SystemEnv env;
  return env;
}

}  // namespace qov
