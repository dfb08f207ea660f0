#pragma once
// The properties the duration probe keeps for any input; shared by the fuzz target and the corpus
// replay test.
#include <string>
#include <string_view>

namespace qov::testing {

// Empty when every property holds, else what broke.
std::string check_m4a_probe(std::string_view input);

}  // namespace qov::testing
