// The one check the fuzzer and the corpus replay both run on an input.
#pragma once

#include <string>
#include <string_view>

namespace qov::testing {

// Empty when the reader's output holds every promise for this input; else what went wrong.
std::string check_markup_reader(std::string_view input);

}  // namespace qov::testing
