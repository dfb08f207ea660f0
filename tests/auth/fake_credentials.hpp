/*
 * Keeps secrets in a map in place of a real store. Setting mode to Broken makes every operation
 * fail, while failing_writes fails only the next writes and counts down to zero.
 */
#pragma once
// An in-memory credential store for tests, with switches for the failure modes.
#include <map>
#include <mutex>
#include <string>

#include "auth/credential_store.hpp"

namespace qov::test {

class FakeCredentialStore final : public CredentialStore {
 public:
  enum class Mode { Works, Broken };
  Mode mode = Mode::Works;
  // mutable because the interface's write and remove are const; std::less<> lets find take a
  // string_view without building a string.
  mutable std::map<std::string, std::string, std::less<>> entries;
  mutable int probes = 0;
  // The next this many writes fail as on a full disk.
  mutable int failing_writes = 0;

  std::expected<std::optional<std::string>, std::string> read(std::string_view account) const override {
    if (mode == Mode::Broken) return std::unexpected(std::string("store is locked"));
    auto it = entries.find(account);
    // A missing account is a success holding an empty optional, not an error.
    if (it == entries.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> write(std::string_view account, std::string_view secret) const override {
    if (mode == Mode::Broken) return std::unexpected(std::string("store is locked"));
    if (failing_writes > 0) {
      --failing_writes;
      return std::unexpected(std::string("нет места на диске"));
    }
    entries[std::string(account)] = std::string(secret);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view account) const override {
    if (mode == Mode::Broken) return std::unexpected(std::string("store is locked"));
    if (auto it = entries.find(account); it != entries.end()) entries.erase(it);
    return {};
  }
  // The time limit is ignored. An unknown account still counts as an answer; only Broken gives
  // false.
  bool answers(std::string_view account, std::chrono::milliseconds) const override {
    ++probes;
    return read(account).has_value();
  }
};

}  // namespace qov::test
