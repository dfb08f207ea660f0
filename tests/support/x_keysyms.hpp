#pragma once
// Binds the characters beyond 16 bits of a text that the X keyboard map lacks to spare key codes for
// as long as it lives. xdotool otherwise maps a spare key to each such character just for its key press and
// maps it back at once; a client that reads the press after that looks the key up in the restored map and
// gets nothing, so any client that is busy for a moment loses the character.
#include <string>
#include <string_view>
#include <vector>

namespace qov::testing {

class KeysymsBound {
 public:
  explicit KeysymsBound(std::string_view utf8);  // on $DISPLAY
  ~KeysymsBound();
  KeysymsBound(const KeysymsBound&) = delete;
  KeysymsBound& operator=(const KeysymsBound&) = delete;

  // Empty when every character is bound; else why not.
  const std::string& error() const { return error_; }

 private:
  void* display_ = nullptr;
  std::vector<int> codes_;
  std::string error_;
};

}  // namespace qov::testing
