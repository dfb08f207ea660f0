// The closing tags of one text, found in one pass, so that every opening tag can ask for its closer
// without scanning the rest of the text again. Answers equal those of `find_closing_tag`.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::bbcode_detail {

// The tag names an opening tag may look up a closer for.
enum class CloserName : std::size_t { B, I, S, U, Url, User, Code, Icode, Img, Color, Count };

std::string_view closer_name_text(CloserName name);

class ClosingTagIndex {
 public:
  explicit ClosingTagIndex(std::string_view text) : text_(text) {}

  // (start, end) of the first "[/NAME]" (ASCII case-insensitive) starting at or after `from`.
  std::optional<std::pair<std::size_t, std::size_t>> find(CloserName name, std::size_t from);

 private:
  void build();

  struct Positions {
    std::vector<std::size_t> starts;  // ascending
    std::size_t cursor = 0;           // index of the first start not below the last query
    std::size_t last_from = 0;
  };

  std::string_view text_;
  bool built_ = false;
  std::array<Positions, static_cast<std::size_t>(CloserName::Count)> positions_;
};

}  // namespace qov::bbcode_detail
