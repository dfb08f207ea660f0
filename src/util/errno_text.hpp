#pragma once
// The text of an operating-system error as the user reads it: the common errno values get a short
// Russian text, any other keeps the system's own. The system's text goes to the log, where it helps.
#include <string>
#include <system_error>

namespace qov {

std::string errno_text(int err);
// Codes of the generic or the POSIX system category as above; other categories keep their own text.
std::string error_code_text(const std::error_code& ec);

}  // namespace qov
