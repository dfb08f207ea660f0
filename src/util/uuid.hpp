#pragma once
// Random UUID version 4 values from the system random source.
#include <functional>
#include <string>

namespace qov {

// Lower-case hyphenated form, e.g. "1b4e28ba-2fa1-4d2b-883f-0016d3cca427".
std::string uuid_v4();

// Seam for tests that need fixed values.
using UuidSource = std::function<std::string()>;
inline UuidSource system_uuid_source() {
  return [] { return uuid_v4(); };
}

}  // namespace qov
