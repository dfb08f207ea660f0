/*
 * Reads KEY=value lines into a map, skipping blank lines, comments and lines without "=".
 */
#include "config/dotenv.hpp"

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace qov {

namespace {

// The length test keeps a lone quote from matching itself as both ends. Only one matching pair is
// removed, and escapes inside stay as written.
std::string_view unquote(std::string_view value) {
  if (utf8_count(value) < 2) return value;
  char first = value.front();
  if ((first == '"' || first == '\'') && value.back() == first) return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::map<std::string, std::string, std::less<>> parse_dotenv(std::string_view text) {
  std::map<std::string, std::string, std::less<>> pairs;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Going one past the end stops the loop after a last line without a newline.
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() >= 7 && line.starts_with("export ")) line = trim_white_space(line.substr(7));
    // Only the first "=" splits, so A=b=c gives A the value "b=c".
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_white_space(line.substr(0, eq));
    std::string_view value = unquote(trim_white_space(line.substr(eq + 1)));
    // A key given twice keeps its last value.
    pairs.insert_or_assign(std::string(key), std::string(value));
  }
  return pairs;
}

}  // namespace qov
