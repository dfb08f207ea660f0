/*
 * Decodes a UTF-8 text, collects the keysyms beyond 16 bits that no key code produces yet, and
 * writes each one to an unused row of the X keyboard map. The constructor plans from one snapshot
 * of the map and changes the server only after it has found enough spare rows, so a failure leaves
 * the map as it was. The destructor clears the rows recorded in codes_ over the same connection,
 * then closes it.
 */
#include "support/x_keysyms.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>

namespace qov::testing {
namespace {

// The lead byte alone sets the length, so the input has to be valid UTF-8: F0 9F 98 80 gives
// 0x1F600.
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// A Unicode keysym is the code point with 0x01000000 set: U+1F600 becomes 0x0101F600.
KeySym keysym_of(std::uint32_t cp) {
  return static_cast<KeySym>(0x01000000u | cp);
}

}  // namespace

KeysymsBound::KeysymsBound(std::string_view utf8) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    error_ = "no X display";
    return;
  }
  display_ = d;
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  if (map == nullptr) {
    error_ = "no keyboard map";
    return;
  }
  auto row = [&](int code) { return map + static_cast<std::ptrdiff_t>(code - min_code) * per_code; };
  auto mapped = [&](KeySym ks) {
    for (int code = min_code; code <= max_code; ++code)
      if (std::find(row(code), row(code) + per_code, ks) != row(code) + per_code) return true;
    return false;
  };
  std::vector<KeySym> wanted;
  for (std::uint32_t cp : code_points(utf8)) {
    const KeySym ks = keysym_of(cp);
    if (cp >= 0x10000 && !mapped(ks) && std::find(wanted.begin(), wanted.end(), ks) == wanted.end())
      wanted.push_back(ks);
  }
  // Spare codes from the top, as xdotool picks its own from the bottom.
  for (int code = max_code; code >= min_code && codes_.size() < wanted.size(); --code)
    if (std::all_of(row(code), row(code) + per_code, [](KeySym k) { return k == NoSymbol; }))
      codes_.push_back(code);
  XFree(map);
  if (codes_.size() < wanted.size()) {
    error_ = "too few spare key codes";
    codes_.clear();
    return;
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // The same keysym on both levels, so Shift makes no difference to the character.
    KeySym both[2] = {wanted[i], wanted[i]};
    XChangeKeyboardMapping(d, codes_[i], 2, both, 1);
  }
  // Waits until the server has processed the changes, so keys can be sent as soon as the
  // constructor returns.
  XSync(d, False);
}

KeysymsBound::~KeysymsBound() {
  auto* d = static_cast<Display*>(display_);
  if (d == nullptr) return;
  for (int code : codes_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(d, code, 2, none, 1);
  }
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace qov::testing
