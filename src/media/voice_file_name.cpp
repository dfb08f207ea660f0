/*
 * Reduces a file name to a short ASCII one by dropping folders, replacing other characters and
 * trimming the ends.
 */
#include "media/voice_file_name.hpp"

#include "util/utf8.hpp"

namespace qov {
namespace {

bool keeps(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string safe_voice_file_name(std::string_view file_name) {
  // Either slash counts as a separator on every platform, so "a\b/c:d.mp3" becomes "c_d.mp3".
  if (auto slash = file_name.find_last_of("/\\"); slash != std::string_view::npos)
    file_name.remove_prefix(slash + 1);
  std::string out;
  std::size_t pos = 0;
  while (pos < file_name.size()) {
    auto c = utf8_decode_next(file_name, pos);  // an invalid byte counts as one character
    out.push_back(c && keeps(*c) ? static_cast<char>(*c) : '_');
  }
  std::size_t first = out.find_first_not_of('.');
  // A name made only of dots is erased entirely and ends as the fallback below.
  out.erase(0, first == std::string::npos ? out.size() : first);
  std::size_t begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return "audio.bin";
  std::size_t end = out.find_last_not_of(' ');
  out = out.substr(begin, end - begin + 1);
  // Each character is a single byte by now, so the cut cannot split one.
  if (out.size() > kVoiceFileNameMax) out.resize(kVoiceFileNameMax);
  return out;
}

}  // namespace qov
