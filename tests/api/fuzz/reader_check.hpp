#pragma once
// One fuzz input through every reader of stored records and portal replies, with the properties
// each must keep. Shared by the libFuzzer entry and the corpus replay test.
#include <string>
#include <string_view>

namespace qov::testing {

// Empty when every property held, else a description of the first that failed.
std::string check_api_readers(std::string_view input);

}  // namespace qov::testing
