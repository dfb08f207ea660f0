#pragma once
// One certificate store for every connection of the process: the trusted certificates (the system's,
// or the agent's own CA file) are parsed once, not again for each TLS connection of each thread.
#include <curl/curl.h>

#include <filesystem>
#include <optional>

namespace qov::detail {

// Makes the request on `h` verify the peer against the shared store for `ca_file` (none: the system's).
void use_shared_ca_store(CURL* h, const std::optional<std::filesystem::path>& ca_file);

// How many stores the process has loaded so far.
int ca_store_loads();

}  // namespace qov::detail
