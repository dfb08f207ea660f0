#pragma once
// The properties the image fuzz target checks for every input; the corpus replay test runs the same.
#include <string>
#include <string_view>

namespace qov::testing {

// Empty when decoding into a preview box and an avatar box keeps every property, else what broke.
std::string check_image_decode(std::string_view input);

}  // namespace qov::testing
