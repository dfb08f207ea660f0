/*
 * Checks the cache by opening a uniquely named database, querying its chat list and deleting it,
 * and turns the outcome into an exit code.
 */
#include "startup/cache_probe.hpp"

#include <filesystem>
#include <system_error>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"

namespace qov {

int run_cache_probe(const DataDir& data_dir, const ConfigLoader& load_config, const UuidSource& uuid) {
  auto config = load_config();
  if (!config) return kProbeNoSettings;
  std::filesystem::path probe = cache_path(data_dir, config->portal, 0);
  probe.replace_filename("probe-" + uuid() + ".db");
  bool query_failed = false;
  {
    auto db = open_cache(probe);
    if (!db) return kProbeOpenFailed;
    query_failed = !load_chat_list(*db).has_value();
  }
  std::error_code ec;
  // remove gives false without an error when the file is missing, which also counts as failure.
  const bool removed = std::filesystem::remove(probe, ec) && !ec;
  return removed && !query_failed ? kProbeOk : kProbeQueryFailed;
}

}  // namespace qov
