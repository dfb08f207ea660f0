#pragma once
// Handing memory that was freed back to the system: the allocator keeps what a big tree used for
// later allocations, which leaves it resident although nothing uses it.

namespace qov {

void return_freed_memory();

}  // namespace qov
