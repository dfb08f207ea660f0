#pragma once
// The GUI of the client: the window's settings and the application run on the calling thread until
// the window closes.
#include <expected>
#include <string>

#include "app/app.hpp"

namespace qov {

// The toolkit's error text on failure.
std::expected<void, std::string> run_ui(AppInit init);

}  // namespace qov
