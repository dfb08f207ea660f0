#pragma once
// The settings file's dotenv syntax: "KEY=value" lines, "#" comments, an optional "export " prefix,
// one pair of matching quotes around a value removed without unescaping.
#include <map>
#include <string>
#include <string_view>

namespace qov {

// Later lines win over earlier ones with the same key. Lines that do not parse are skipped.
std::map<std::string, std::string, std::less<>> parse_dotenv(std::string_view text);

}  // namespace qov
