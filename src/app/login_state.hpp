#pragma once
// How far the sign-in has come, as the sign-in screen shows it.
#include <optional>
#include <string>
#include <variant>

namespace qov {

namespace login {
// The sign-in button is offered; the text, when present, is shown under it.
struct Idle {
  std::optional<std::string> text;
  friend bool operator==(const Idle&, const Idle&) = default;
};
// Shown as "Подготовка входа…".
struct Running {
  friend bool operator==(const Running&, const Running&) = default;
};
// The authorize URL is open in the browser and can be copied.
struct LinkReady {
  std::string url;
  friend bool operator==(const LinkReady&, const LinkReady&) = default;
};
// The OAuth settings are missing or invalid: sign-in cannot work in this run.
struct NeedsSetup {
  std::string text;
  friend bool operator==(const NeedsSetup&, const NeedsSetup&) = default;
};
}  // namespace login

using LoginState = std::variant<login::Idle, login::Running, login::LinkReady, login::NeedsSetup>;

}  // namespace qov
