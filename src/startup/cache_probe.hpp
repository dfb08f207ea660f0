#pragma once
// "--check-cache": can this account folder hold a cache? A throw-away database is created where the
// account's "cache.db" of user 0 would lie, queried and removed again.
#include <expected>
#include <functional>

#include "config/data_dir.hpp"
#include "config/oauth_config.hpp"
#include "util/uuid.hpp"

namespace qov {

inline constexpr int kProbeOk = 0;
inline constexpr int kProbeNoSettings = 2;
inline constexpr int kProbeOpenFailed = 3;
inline constexpr int kProbeQueryFailed = 4;  // the chat query or the removal of the probe file

using ConfigLoader = std::function<std::expected<OAuthConfig, ConfigError>()>;

// The process exit code; prints nothing. Folders the probe created stay.
int run_cache_probe(const DataDir& data_dir, const ConfigLoader& load_config, const UuidSource& uuid);

}  // namespace qov
