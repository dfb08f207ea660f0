#pragma once
// One item of the "im.recent.get" / "im.recent.list" replies as a `Chat`. Any value, even one that
// is no object, gives a `Chat`; callers drop those with an empty dialog id.
#include "api/records.hpp"
#include "api/reply_reads.hpp"

namespace qov {

Chat parse_recent_item(const Json& item);

}  // namespace qov
